// The MCP entries that the window app writes, used the way Claude Desktop and
// Codex use them: each configuration file is read by a real parser (JSON, and
// Python's tomllib for TOML), and the server is started exactly as written
// there (command and args, a minimal environment) by the official TypeScript
// SDK, which lists the tools and reads the stand-in phone's open project. The
// data folder, and so the tool's path, holds a double quote, a backslash and
// a line feed. Runs inside scripts/netns-run; exits non-zero on any mismatch.
//
//   node entries.mjs WRITE_MCP_ENTRIES QUILLORA_LINK QUILLORA_PHONE_SIM
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checker, startPhone } from "./harness.mjs";

const [writer, tool, phoneSim] = process.argv.slice(2);
if (!writer || !tool || !phoneSim) {
  console.error("usage: node entries.mjs WRITE_MCP_ENTRIES QUILLORA_LINK QUILLORA_PHONE_SIM");
  process.exit(2);
}

const { check, failures } = checker();

const home = mkdtempSync(join(tmpdir(), "quillora-entries-"));
const data = join(home, 'da"ta\\ho\nme');
const configHome = join(home, "config");
const codexHome = join(home, "codex");
mkdirSync(data, { recursive: true });
mkdirSync(join(configHome, "Claude"), { recursive: true });
mkdirSync(codexHome, { recursive: true });
writeFileSync(join(codexHome, "config.toml"), 'model = "o3"\r\n[mcp_servers.other]\r\ncommand = "/bin/true"\r\n');
const phoneName = "Entries Phone";
const installed = join(data, "QuilloraLink", "bin", "quillora-link");
// What a desktop program passes to the servers it starts.
const serverEnv = { HOME: home, XDG_DATA_HOME: data, PATH: "/usr/bin:/bin", QUILLORA_LINK_DEVICE: phoneName };

const { phone, ready } = startPhone(phoneSim, ["--name", phoneName, "--state", join(home, "phone.json")]);

const readToml = (file) => {
  const script = "import json, sys, tomllib\nprint(json.dumps(tomllib.load(open(sys.argv[1], 'rb'))))";
  const run = spawnSync("python3", ["-c", script, file], { encoding: "utf8", timeout: 30000 });
  if (run.status !== 0) throw new Error(`tomllib: ${run.stderr}`);
  return JSON.parse(run.stdout);
};

try {
  const written = spawnSync(writer, [tool], {
    env: { PATH: "/usr/bin:/bin", HOME: home, XDG_DATA_HOME: data, XDG_CONFIG_HOME: configHome, CODEX_HOME: codexHome },
    encoding: "utf8", timeout: 60000,
  });
  check(written.status === 0, "both entries installed", written.stdout + written.stderr);

  const claude = JSON.parse(readFileSync(join(configHome, "Claude", "claude_desktop_config.json"), "utf8"));
  const codex = readToml(join(codexHome, "config.toml"));
  const entries = [["Claude Desktop", claude.mcpServers?.["quillora-ios"]], ["Codex", codex.mcp_servers?.["quillora-ios"]]];
  check(JSON.stringify(codex.mcp_servers?.other) === '{"command":"/bin/true"}' && codex.model === "o3", "Codex's other settings", codex);
  for (const [program, entry] of entries)
    check(JSON.stringify(entry) === JSON.stringify({ command: installed, args: [] }), `${program}: the entry`, entry);

  const { code } = await ready;
  const paired = spawnSync(installed, ["pair", code], { env: serverEnv, encoding: "utf8", timeout: 60000 });
  check(paired.status === 0, "pairing with the installed tool", paired.stdout + paired.stderr);

  for (const [program, entry] of entries) {
    if (!entry) continue;
    const client = new Client({ name: `entries-${program}`, version: "1.0.0" });
    try {
      await client.connect(new StdioClientTransport({ command: entry.command, args: entry.args, env: serverEnv, stderr: "inherit" }));
      const { tools } = await client.listTools();
      check(tools.length === 8 && tools.some((t) => t.name === "get_project"), `${program}: tools listed`, tools.map((t) => t.name));
      const project = await client.callTool({ name: "get_project", arguments: {} });
      check(project.isError === false && project.content?.[0]?.text?.length > 0, `${program}: the phone's open project`, project);
    } catch (error) {
      check(false, `${program}: session`, String(error?.stack ?? error));
    } finally {
      await client.close().catch(() => {});
    }
  }
} catch (error) {
  check(false, "entries", String(error?.stack ?? error));
} finally {
  phone.stdin.end(JSON.stringify({ cmd: "quit" }) + "\n");
  await new Promise((resolve) => (phone.exitCode !== null ? resolve() : phone.on("exit", resolve)));
  rmSync(home, { recursive: true, force: true });
}
console.log(failures.length === 0 ? "entries: all checks passed" : `entries: ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
