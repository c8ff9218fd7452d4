// Measures two MCP servers on stdio, alternating, and prints medians:
//   first reply: process start → initialize reply
//   tools/list:  one request → reply, after initialize
//   VmRSS:       resident memory once both replies are in
//
//   node bench_mcp.mjs QUILLORA_LINK [REPETITIONS]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [tool, repsText] = process.argv.slice(2);
const reps = Number(repsText ?? 15);
const here = dirname(fileURLToPath(import.meta.url));
const home = mkdtempSync(join(tmpdir(), "quillora-bench-mcp-"));
const env = { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home, XDG_DATA_HOME: join(home, "data") };

const initialize = { jsonrpc: "2.0", id: 0, method: "initialize",
  params: { protocolVersion: "2025-11-25", capabilities: {}, clientInfo: { name: "bench", version: "1" } } };
const initialized = { jsonrpc: "2.0", method: "notifications/initialized" };
const list = { jsonrpc: "2.0", id: 1, method: "tools/list" };

// One server run: returns {first, list, rss, tools} (times in ms, rss in KiB).
function measure(command, args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(command, args, { env, stdio: ["pipe", "pipe", "inherit"] });
    let buffer = "";
    let first, listSent, result;
    const ms = (from) => Number(process.hrtime.bigint() - from) / 1e6;
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      buffer += chunk;
      let at;
      while ((at = buffer.indexOf("\n")) >= 0) {
        const reply = JSON.parse(buffer.slice(0, at));
        buffer = buffer.slice(at + 1);
        if (reply.id === 0) {
          first = ms(start);
          child.stdin.write(JSON.stringify(initialized) + "\n");
          listSent = process.hrtime.bigint();
          child.stdin.write(JSON.stringify(list) + "\n");
        } else if (reply.id === 1) {
          const listTime = ms(listSent);
          const status = readFileSync(`/proc/${child.pid}/status`, "utf8");
          const rss = Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
          result = { first, list: listTime, rss, tools: reply.result.tools };
          child.stdin.end();
        }
      }
    });
    child.on("exit", (code) => (result ? resolve(result) : reject(new Error(`${command} ended with ${code}`))));
    child.stdin.write(JSON.stringify(initialize) + "\n");
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The SDK server gets quillora-link's own catalogue.
const catalogue = join(home, "tools.json");
writeFileSync(catalogue, JSON.stringify((await measure(tool, [])).tools));
const servers = {
  "quillora-link": [tool, []],
  "TypeScript SDK": [process.execPath, [join(here, "bench_mcp.sdk-server.mjs"), catalogue]],
};
const runs = Object.fromEntries(Object.keys(servers).map((k) => [k, []]));
for (let i = 0; i < reps; ++i)
  for (const [name, [command, args]] of Object.entries(servers)) runs[name].push(await measure(command, args));
rmSync(home, { recursive: true, force: true });

const rows = Object.entries(runs).map(([name, r]) => ({
  name, first: median(r.map((x) => x.first)), list: median(r.map((x) => x.list)), rss: median(r.map((x) => x.rss)),
  tools: r[0].tools.length,
}));
console.log(`MCP server, median of ${reps} runs each`);
console.log("server            first reply   tools/list    VmRSS      tools");
for (const r of rows)
  console.log(`${r.name.padEnd(16)} ${r.first.toFixed(2).padStart(9)} ms ${r.list.toFixed(3).padStart(9)} ms ${(r.rss / 1024).toFixed(1).padStart(7)} MiB ${String(r.tools).padStart(6)}`);
const [ours, sdk] = rows;
const sooner = sdk.first / ours.first;
const memory = ours.rss / sdk.rss;
console.log(`first reply ${sooner.toFixed(1)}x sooner (goal ≥ 15x); memory ${(memory * 100).toFixed(0)}% of the SDK server's (goal ≤ 25%)`);
