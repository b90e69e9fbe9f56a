# Writes OUTPUT, a C++ file holding every file of PAGE_DIR as a PageFile (cmake -P).
# Files in subfolders are served under their folder: api/openapi.json at /api/openapi.json.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS files)
  file(READ ${PAGE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char kFile${index}[] = {${bytes} 0};\n")
  get_filename_component(extension ${name} LAST_EXT)
  string(TOLOWER "${extension}" extension)
  set(type "application/octet-stream")
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js" OR extension STREQUAL ".mjs")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".json")
    set(type "application/json")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(extension STREQUAL ".png")
    set(type "image/png")
  elseif(extension STREQUAL ".ico")
    set(type "image/x-icon")
  elseif(extension STREQUAL ".txt")
    set(type "text/plain; charset=utf-8")
  endif()
  string(APPEND entries "    {\"${name}\", \"${type}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
"// Made by embed_page.cmake from the files of tools/tesselnet/page/ and its folders.
#include \"tools/tesselnet/page_files.h\"

namespace tesselnet {
namespace {
${arrays}
const PageFile kPageFiles[] = {
${entries}    {{}, {}, {}}};
}  // namespace

std::span<const PageFile> pageFiles() { return std::span(kPageFiles).first(${index}); }

}  // namespace tesselnet
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
