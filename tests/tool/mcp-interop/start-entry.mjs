// Starts the Quillora entry of a Claude Desktop configuration file the way
// Claude Desktop does: the command and args exactly as written there, with
// this process's environment, through the official TypeScript SDK. Lists the
// tools and reads the phone's open project; exits non-zero on any mismatch.
//
//   node start-entry.mjs CLAUDE_DESKTOP_CONFIG
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { readFileSync } from "node:fs";
import { checker } from "./harness.mjs";

const [file] = process.argv.slice(2);
if (!file) {
  console.error("usage: node start-entry.mjs CLAUDE_DESKTOP_CONFIG");
  process.exit(2);
}

const { check, failures } = checker();
const entry = JSON.parse(readFileSync(file, "utf8")).mcpServers?.["quillora-ios"];
check(typeof entry?.command === "string" && entry.command.startsWith("/"), "the entry names the tool by its absolute path", entry);
if (entry) {
  const client = new Client({ name: "claude-desktop-entry", version: "1.0.0" });
  try {
    await client.connect(new StdioClientTransport({ command: entry.command, args: entry.args ?? [], env: process.env, stderr: "inherit" }));
    const { tools } = await client.listTools();
    check(tools.length === 8 && tools.some((t) => t.name === "get_project"), "tools listed", tools.map((t) => t.name));
    const project = await client.callTool({ name: "get_project", arguments: {} });
    check(project.isError === false && project.content?.[0]?.text?.length > 0, "the phone's open project", project);
  } catch (error) {
    check(false, "session", String(error?.stack ?? error));
  } finally {
    await client.close().catch(() => {});
  }
}
console.log(failures.length === 0 ? "start-entry: all checks passed" : `start-entry: ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
