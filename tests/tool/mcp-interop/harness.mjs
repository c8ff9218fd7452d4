// What both MCP client tests share: a check that prints and remembers its
// failures, and the stand-in phone started with its events read until ready.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export function checker() {
  const failures = [];
  const check = (ok, what, detail) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok || detail === undefined ? "" : `: ${JSON.stringify(detail)}`}`);
    if (!ok) failures.push(what);
  };
  return { check, failures };
}

// The phone process and a promise of its "ready" event (with the code it shows).
export function startPhone(phoneSim, args) {
  const phone = spawn(phoneSim, args, { stdio: ["pipe", "pipe", "inherit"] });
  const events = createInterface({ input: phone.stdout });
  const ready = new Promise((resolve, reject) => {
    events.on("line", (line) => {
      try {
        const event = JSON.parse(line);
        if (event.event === "ready") resolve(event);
      } catch { /* not an event line */ }
    });
    phone.on("exit", () => reject(new Error("the stand-in phone ended before it was ready")));
  });
  return { phone, ready };
}
