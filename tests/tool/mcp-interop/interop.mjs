// quillora-link's MCP server as a real MCP client sees it: the official
// TypeScript SDK connects (initialize + notifications/initialized), lists the
// tools (the SDK validates the catalogue), and calls one tool that the phone
// answers and one that it refuses. Runs inside scripts/netns-run with the
// stand-in phone published there; exits non-zero on any mismatch.
//
//   node interop.mjs QUILLORA_LINK QUILLORA_PHONE_SIM
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checker, startPhone } from "./harness.mjs";

const [tool, phoneSim] = process.argv.slice(2);
if (!tool || !phoneSim) {
  console.error("usage: node interop.mjs QUILLORA_LINK QUILLORA_PHONE_SIM");
  process.exit(2);
}

const { check, failures } = checker();

const home = mkdtempSync(join(tmpdir(), "quillora-interop-"));
const phoneName = "Interop Phone";
const refusal = "ไม่มีข้อเสนอรอ";
writeFileSync(join(home, "fixtures.json"), JSON.stringify({ list_proposals: { error: refusal } }));
const env = {
  PATH: process.env.PATH ?? "/usr/bin:/bin",
  HOME: home,
  XDG_DATA_HOME: join(home, "data"),
  QUILLORA_LINK_DEVICE: phoneName,
};

const { phone, ready } = startPhone(phoneSim, ["--name", phoneName, "--state", join(home, "phone.json"), "--fixtures", join(home, "fixtures.json")]);

let client;
try {
  const { code } = await ready;
  const paired = spawnSync(tool, ["pair", code], { env, encoding: "utf8", timeout: 60000 });
  check(paired.status === 0, "pairing with the stand-in phone", paired.stdout + paired.stderr);

  const transport = new StdioClientTransport({ command: tool, args: [], env, stderr: "inherit" });
  client = new Client({ name: "quillora-interop", version: "1.0.0" });
  await client.connect(transport);
  check(client.getServerVersion()?.name === "quillora-ios", "server name", client.getServerVersion());
  check(typeof client.getInstructions() === "string" && client.getInstructions().startsWith("Quillora"), "instructions");

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  const expected = ["get_edit_guide", "list_projects", "open_project", "get_project", "get_timeline", "get_transcript",
    "propose_edit_ops", "list_proposals"];
  check(JSON.stringify(names) === JSON.stringify(expected), "tools listed in order", names);
  check(JSON.stringify(tools[2].inputSchema.required) === '["project"]', "open_project requires project", tools[2].inputSchema);

  const project = await client.callTool({ name: "get_project", arguments: {} });
  check(project.isError === false, "get_project is not an error", project);
  check(project.content?.[0]?.type === "text" && project.content[0].text.length > 0, "get_project returns text", project);

  const refused = await client.callTool({ name: "list_proposals" });
  check(refused.isError === true, "a refusal is an error result", refused);
  check(refused.content?.[0]?.text === `ทำไม่ได้: ${refusal}`, "refusal text", refused);

  await client.ping();
  check(true, "ping");
} catch (error) {
  check(false, "session", String(error?.stack ?? error));
} finally {
  await client?.close().catch(() => {});
  phone.stdin.end(JSON.stringify({ cmd: "quit" }) + "\n");
  await new Promise((resolve) => (phone.exitCode !== null ? resolve() : phone.on("exit", resolve)));
  rmSync(home, { recursive: true, force: true });
}
console.log(failures.length === 0 ? "interoperability: all checks passed" : `interoperability: ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
