// tessel.js: tesselnet's calls for browser pages and Node programs (18 or later), one ES module.
//
//   import { Tessel } from "http://127.0.0.1:8017/tessel.js";   // a page: "/tessel.js"
//   const link = new Tessel();                  // this page's tesselnet, or 127.0.0.1:8017
//   const [heading] = await link.read("heading");
//   for await (const event of link.stream(["heading"], { rate: 10 })) { ... }
//
// Every call rejects with a TesselError whose class says whether to send it again, as
// tesselnet's status table does. Streams read with fetch, so that the token travels in a header
// and a reconnect names the last event it got, in pages and in Node alike.

export class TesselError extends Error {
  constructor(status, text) {
    super(status ? status + ": " + text : text);
    this.name = new.target.name;
    this.status = status;
    this.text = text;
  }
}
// 503: nothing was sent (the simulator was busy, or too many clients). Safe to send again.
export class NotSent extends TesselError {}
// 502: the simulator or Tessel is not there, or refused the block; nothing was carried out.
export class LinkFailed extends TesselError {}
// 504: a write that may still be made: read the values back before sending it again.
export class MayHaveBeenWritten extends TesselError {}
// 400, 401, 403 and the other refusals of the request itself: not again unchanged.
export class Refused extends TesselError {}
// tesselnet itself did not answer: nothing was sent.
export class Unreachable extends TesselError {}

export function errorFor(status, text) {
  if (status === 503) return new NotSent(status, text);
  if (status === 502) return new LinkFailed(status, text);
  if (status === 504) return new MayHaveBeenWritten(status, text);
  if (status >= 400 && status < 500) return new Refused(status, text);
  return new TesselError(status, text);
}

const defaultUrl = "http://127.0.0.1:8017";
const reconnectFirstMs = 500;
const reconnectMostMs = 5000;
// Keep-alives come every 15 s while nothing else does: silence past this means the peer is gone.
const streamSilenceMs = 40000;

function offsetText(offset) {
  if (typeof offset === "number") return "0x" + offset.toString(16).toUpperCase().padStart(4, "0");
  if (typeof offset === "string") return offset;
  throw new TypeError("an offset is a number or a \"0x...\" string");
}

// A value to read: a name from names(), or [offset, size].
function readItem(value) {
  return typeof value === "string" ? { name: value } : { offset: offsetText(value[0]), size: value[1] };
}

function queryEntry(value) {
  return typeof value === "string" ? value : offsetText(value[0]) + ":" + value[1];
}

// A value to write: [offset, size, integer] or [offset, Uint8Array]. Integers beyond 2^53 are
// given as BigInt.
function writeItem(write) {
  if (write.length === 2) {
    const hex = Array.from(write[1], (byte) => byte.toString(16).padStart(2, "0")).join("");
    return { offset: offsetText(write[0]), hex };
  }
  return { offset: offsetText(write[0]), size: write[1], value: write[2] };
}

// JSON with BigInt values written as the integers they are.
function jsonText(body) {
  const marks = [];
  const text = JSON.stringify(body, (key, value) => {
    if (typeof value !== "bigint") return value;
    marks.push(value.toString());
    return "\u0000" + (marks.length - 1) + "\u0000";
  });
  return text.replace(/"\\u0000(\d+)\\u0000"/g, (match, index) => marks[Number(index)]);
}

async function answerOf(response) {
  const text = await response.text();
  let parsed = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch (e) {
    parsed = null;
  }
  if (response.status === 200 && parsed !== null) return parsed;
  const reason = parsed && typeof parsed.error === "string" ? parsed.error : text.trim() || response.statusText;
  throw errorFor(response.status, reason);
}

export class Tessel {
  // url: tesselnet's address (in a page served by tesselnet, that tesselnet); token: when it
  // runs with --listen (in such a page, the page's own ?token=).
  constructor({ url, token } = {}) {
    const page = typeof location !== "undefined" && /^https?:$/.test(location.protocol) ? location : null;
    this.url = (url || (page ? page.origin : defaultUrl)).replace(/\/$/, "");
    this.token = token !== undefined ? token : page ? new URLSearchParams(page.search).get("token") : null;
  }

  headers(extra = {}) {
    const headers = { Accept: "application/json", ...extra };
    if (this.token) headers.Authorization = "Bearer " + this.token;
    return headers;
  }

  async call(method, path, body, { signal } = {}) {
    const init = { method, headers: this.headers(), cache: "no-store", signal };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = jsonText(body);
    }
    let response;
    try {
      response = await fetch(this.url + path, init);
    } catch (error) {
      if (signal && signal.aborted) throw error;
      throw new Unreachable(0, "tesselnet at " + this.url + " did not answer: " + error.message);
    }
    return answerOf(response);
  }

  // Reads names and [offset, size] ranges in one call to the simulator, in their order: for
  // each {offset, size, hex, value?, converted?, name?}.
  async read(...values) {
    return (await this.call("POST", "/api/read", { offsets: values.map(readItem) })).values;
  }

  // Makes the writes in one call, in their order; resolves to how many were made.
  async write(...writes) {
    return (await this.call("POST", "/api/write", { writes: writes.map(writeItem) })).written;
  }

  values(options) { return this.call("GET", "/api/values", undefined, options); }
  state(options) { return this.call("GET", "/api/state", undefined, options); }
  stats(options) { return this.call("GET", "/api/stats", undefined, options); }
  async names(options) { return (await this.call("GET", "/api/names", undefined, options)).names; }
  track(since, options) {
    return this.call("GET", "/api/track" + (since === undefined || since === null ? "" : "?since=" + since),
                     undefined, options);
  }

  // Events `rate` times a second: of the listed values, or of the named flight values when
  // none are listed; with `changes` only those that changed. Each event is {kind, id, data,
  // linkOk}: kind "values" or "link" as tesselnet sends them, "open" when the stream (again)
  // runs, "disconnected" once for each outage, after which it reconnects by itself with the
  // last event's id. A refusal of the request itself (bad values, wrong token) ends it with its
  // error; `signal` or leaving the loop ends it quietly.
  async *stream(values, { rate = 10, changes = false, signal } = {}) {
    const query = new URLSearchParams({ rate: String(rate) });
    if (values && values.length) query.set("values", values.map(queryEntry).join(","));
    if (changes) query.set("changes", "1");
    const path = "/api/stream?" + query.toString().replace(/%3A/gi, ":").replace(/%2C/gi, ",");
    let lastId = null, delay = reconnectFirstMs, said = false;
    while (!(signal && signal.aborted)) {
      const abort = new AbortController();
      const stop = () => abort.abort();
      if (signal) signal.addEventListener("abort", stop, { once: true });
      let silence = null;
      const watch = () => { clearTimeout(silence); silence = setTimeout(stop, streamSilenceMs); };
      let problem = null;
      try {
        const headers = this.headers({ Accept: "text/event-stream" });
        if (lastId !== null) headers["Last-Event-ID"] = lastId;
        watch();
        const response = await fetch(this.url + path, { headers, cache: "no-store", signal: abort.signal });
        if (response.status !== 200) {
          const error = await answerOf(response).catch((e) => e);
          // Busy or a link that failed: worth another try; anything else is the request's own.
          if (!(error instanceof NotSent || error instanceof LinkFailed)) throw error;
          problem = error.message;
        } else {
          said = false;
          delay = reconnectFirstMs;
          yield { kind: "open", id: null, data: null, linkOk: false };
          for await (const event of events(response.body, watch)) {
            if (event.id !== null) lastId = event.id;
            yield event;
          }
          problem = "tesselnet closed the stream";
        }
      } catch (error) {
        if (error instanceof TesselError) throw error;
        if (signal && signal.aborted) return;
        problem = error.message || String(error);
      } finally {
        clearTimeout(silence);
        if (signal) signal.removeEventListener("abort", stop);
        abort.abort();
      }
      if (!said) {
        said = true;
        yield { kind: "disconnected", id: null, data: { error: problem }, linkOk: false };
      }
      await new Promise((resolve) => setTimeout(resolve, delay));
      delay = Math.min(delay * 2, reconnectMostMs);
    }
  }
}

function linkOk(kind, data) {
  if (kind === "link") return Boolean(data && data.server);
  if (kind === "values") return Boolean(data && data.values !== null);
  return false;
}

// The events of a Server-Sent Events body; `heard` is called for every piece that comes.
async function* events(body, heard) {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      heard();
      buffer += decoder.decode(value, { stream: true }).replace(/\r\n?/g, "\n");
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let kind = "message", id = null;
        const data = [];
        for (const line of block.split("\n")) {
          if (line.startsWith(":")) continue;
          const colon = line.indexOf(":");
          const field = colon < 0 ? line : line.slice(0, colon);
          let text = colon < 0 ? "" : line.slice(colon + 1);
          if (text.startsWith(" ")) text = text.slice(1);
          if (field === "event") kind = text;
          else if (field === "data") data.push(text);
          else if (field === "id") id = text;
        }
        if (!data.length) continue;
        const parsed = JSON.parse(data.join("\n"));
        yield { kind, id, data: parsed, linkOk: linkOk(kind, parsed) };
      }
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}
