// tessel.js in Node, as tesselnet serves it, against a running tesselnet whose host holds the
// values that TESSEL_EXPECT gives (JSON: altitude and the latitude's raw value).
//   TESSEL_URL=http://127.0.0.1:PORT TESSEL_TOKEN=... TESSEL_EXPECT=... node --test tessel_js_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

const url = process.env.TESSEL_URL;
const token = process.env.TESSEL_TOKEN;
const expect = JSON.parse(process.env.TESSEL_EXPECT);

// A JSON number beyond 2^53 is inexact in JavaScript: the bytes tell what was written.
function littleEndian(hex) {
  return BigInt("0x" + hex.match(/../g).reverse().join(""));
}

// The module as a page gets it: from tesselnet itself.
async function servedModule() {
  const answer = await fetch(url + "/tessel.js", { headers: { Authorization: "Bearer " + token } });
  assert.equal(answer.status, 200);
  assert.equal(answer.headers.get("content-type"), "text/javascript; charset=utf-8");
  const source = await answer.text();
  return import("data:text/javascript;base64," + Buffer.from(source).toString("base64"));
}
const tessel = await servedModule();
const link = new tessel.Tessel({ url, token });

test("reads names and ranges in their order", async () => {
  const [heading, altitude, latitude] = await link.read("heading", [0x0574, 4], ["0x0560", 8]);
  assert.deepEqual([heading.name, heading.offset, heading.converted], ["heading", "0x0580", 90]);
  assert.equal(altitude.value, expect.altitude);
  assert.equal(littleEndian(latitude.hex), BigInt(expect.latitudeRaw));
});

test("writes reach the host and read back", async () => {
  assert.equal(await link.write([0x0D64, 4, 1777], ["0x0D50", Uint8Array.from([1, 2, 3, 4, 5, 6, 7, 8])]), 2);
  const [camera, bytes] = await link.read("cameraAltitude", [0x0D50, 8]);
  assert.deepEqual([camera.value, bytes.hex], [1777, "0102030405060708"]);
});

test("a value beyond 2^53 is written exactly", async () => {
  const raw = BigInt(expect.latitudeRaw) + 1n;
  await link.write([0x0D50, 8, raw]);
  const [back] = await link.read([0x0D50, 8]);
  assert.equal(littleEndian(back.hex), raw);
});

test("catalogue, state, stats and track", async () => {
  const names = Object.fromEntries((await link.names()).map((n) => [n.name, n]));
  assert.equal(names.cameraAltitude.writable, true);
  const state = await link.state();
  assert.deepEqual([state.host, state.server], [true, true]);
  assert.equal(typeof (await link.stats()).callsPerSecond, "number");
  const track = await link.track();
  assert.ok(track.points.length >= 1);
  assert.deepEqual((await link.track(track.last)).points, []);
});

test("each refusal its class, with tesselnet's words", async () => {
  const cases = [
    [() => new tessel.Tessel({ url }).state(), tessel.Refused, 401, "an access token is needed"],
    [() => link.read("nosuchvalue"), tessel.Refused, 400, 'unknown name "nosuchvalue"'],
    [() => link.write([0x0574, 4, 1]), tessel.Refused, 403, "the write at 0x0574 (4 bytes) is not on the write list"],
    [() => new tessel.Tessel({ url: "http://127.0.0.1:9" }).state(), tessel.Unreachable, 0, null],
  ];
  for (const [call, kind, status, text] of cases) {
    await assert.rejects(call, (error) => {
      assert.ok(error instanceof kind, error.name);
      assert.ok(error instanceof tessel.TesselError);
      assert.equal(error.status, status);
      if (text !== null) assert.equal(error.text, text);
      return true;
    });
  }
  for (const [status, kind] of [[503, tessel.NotSent], [502, tessel.LinkFailed],
                                [504, tessel.MayHaveBeenWritten], [415, tessel.Refused], [500, tessel.TesselError]]) {
    const error = tessel.errorFor(status, "words");
    assert.equal(error.constructor, kind, String(status));
    assert.equal(error.text, "words");
  }
});

test("a stream of its own values, ended by leaving the loop", async () => {
  const seen = [];
  for await (const event of link.stream(["altitude", [0x0580, 4]], { rate: 20 })) {
    seen.push(event.kind);
    if (event.kind === "values") {
      assert.ok(event.linkOk);
      assert.notEqual(event.id, null);
      assert.deepEqual(event.data.values.map((v) => v.value), [expect.altitude, 0x40000000]);
      break;
    }
  }
  assert.equal(seen[0], "open");
});

test("a stream's refusal ends it with its error", async () => {
  await assert.rejects(async () => {
    for await (const event of link.stream(["altitude"], { rate: 99 })) void event;
  }, (error) => error instanceof tessel.Refused && error.text === "bad rate: give 1 to 50 updates a second");
});

test("a stream ended by its signal", async () => {
  const stop = new AbortController();
  let events = 0;
  for await (const event of link.stream(null, { rate: 20, signal: stop.signal })) {
    events += 1;
    if (event.kind === "values") {
      assert.equal(event.data.values.altitude, expect.altitude);
      stop.abort();
    }
  }
  assert.ok(events >= 2);
});
