// Test extension of the browser tests. It takes its orders from the test's
// server on 127.0.0.1 (GET /next, long-polled) and reports, in order, every
// message the native port delivers and every disconnect with its error text
// (POST /report). The test writes config.js with the server's address.
"use strict";

if (typeof importScripts === "function" && typeof TEST_SERVER === "undefined") {
  importScripts("config.js");  // Chromium's service worker
}

const api = typeof browser !== "undefined" ? browser : chrome;
let port = null;
let pending = [];
let sending = false;
let sequence = 0;

// Reports go out one request at a time, batched, so that they arrive in the
// order they happened.
function report(entry) {
  entry.seq = sequence++;
  pending.push(entry);
  if (!sending) flush();
}

async function flush() {
  sending = true;
  while (pending.length > 0) {
    const batch = pending;
    pending = [];
    for (;;) {
      try {
        await fetch(TEST_SERVER + "/report", {method: "POST", body: JSON.stringify(batch)});
        break;
      } catch (error) {
        await new Promise((done) => setTimeout(done, 100));
      }
    }
  }
  sending = false;
}

function disconnectError(closed) {
  if (closed && closed.error) return String(closed.error.message || closed.error);
  if (api.runtime.lastError) return String(api.runtime.lastError.message);
  return "";
}

function connect(host) {
  port = api.runtime.connectNative(host);
  const mine = port;
  mine.onMessage.addListener((message) => report({kind: "message", message}));
  mine.onDisconnect.addListener((closed) => {
    report({kind: "disconnect", error: disconnectError(closed)});
    if (port === mine) port = null;
  });
  report({kind: "connected", host});
}

function run(order) {
  try {
    if (order.op === "connect") connect(order.host);
    if (order.op === "send") {
      for (const message of order.messages) port.postMessage(message);
      report({kind: "sent", count: order.messages.length});
    }
    if (order.op === "disconnect") {
      port.disconnect();
      port = null;
      report({kind: "disconnected"});
    }
  } catch (error) {
    report({kind: "error", op: order.op, error: String(error && error.message || error)});
  }
}

async function takeOrders() {
  report({kind: "ready", userAgent: navigator.userAgent});
  for (;;) {
    let order;
    try {
      const answer = await fetch(TEST_SERVER + "/next");
      order = await answer.json();
    } catch (error) {
      await new Promise((done) => setTimeout(done, 200));
      continue;
    }
    if (order.op === "quit") return;
    run(order);
  }
}

takeOrders();
