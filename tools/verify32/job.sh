# Runs inside the emulated i386 machine, from /job: every test program of /job/bin under wine32,
# then /job/after.sh when present. A program runs whole first (a wine start is dear under
# emulation); when it fails, each of its tests runs alone, as ctest runs them, to say which.
# Prints "RESULT <program> <test> <exit code>" lines for the host to count.
export WINEPREFIX=/root/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=/root
Xvfb :5 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=:5
sleep 2
wineserver -p
wine wineboot >/dev/null 2>&1 </dev/null
cd /job/bin
for program in *_tests.exe; do
  [ -f "$program" ] || continue
  wine "$program" --gtest_list_tests 2>/dev/null | tr -d '\r' | awk '
    /^[^ ]/ { suite = $1; next }
    /^  [^ ]/ { print suite $1 }' >/tmp/list
  if [ ! -s /tmp/list ]; then
    # A program that cannot even list its tests did not start: that is a failure, not silence.
    echo "RESULT $program (listing) 1"
    continue
  fi
  timeout 1800 wine "$program" >/tmp/log 2>&1 </dev/null
  if [ $? -eq 0 ]; then
    while read -r test; do echo "RESULT $program $test 0"; done </tmp/list
    continue
  fi
  while read -r test; do
    timeout 600 wine "$program" --gtest_filter="$test" >/tmp/log 2>&1 </dev/null
    code=$?
    echo "RESULT $program $test $code"
    if [ $code -ne 0 ]; then tr -d '\r' </tmp/log | tail -n 30; fi
  done </tmp/list
done
if [ -f /job/after.sh ]; then sh /job/after.sh; fi
wineserver -k
