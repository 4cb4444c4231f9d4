// The deflate the module's PNG writer asks for (Module.twDeflate): pako, a port of zlib
// that gives zlib's bytes for the same parameters. Used by the page's worker and by the
// tests under node alike.
(function (root) {
  'use strict';

  function makeDeflate(pako) {
    let stream = null;
    let ready = [];
    let readyBytes = 0;
    return {
      begin(level, windowBits, memLevel, strategy) {
        stream = new pako.Deflate({ level, windowBits, memLevel, strategy, chunkSize: 65536 });
        ready = [];
        readyBytes = 0;
        // pako hands over its output buffer and then makes a new one: keeping it is safe.
        stream.onData = (chunk) => {
          ready.push(chunk);
          readyBytes += chunk.length;
        };
      },
      // Compresses `bytes` (a view of the module's memory, read before this returns);
      // gives the count of compressed bytes ready, or -1 when pako failed.
      push(bytes, last) {
        if (!stream) return -1;
        stream.push(bytes, last);
        if (stream.err) return -1;
        if (last) stream = null;
        return readyBytes;
      },
      take(into) {
        let at = 0;
        for (const chunk of ready) {
          into.set(chunk, at);
          at += chunk.length;
        }
        ready = [];
        readyBytes = 0;
      },
    };
  }

  root.makeTilewrightDeflate = makeDeflate;
  if (typeof module !== 'undefined' && module.exports) module.exports = { makeDeflate };
})(typeof self !== 'undefined' ? self : globalThis);
