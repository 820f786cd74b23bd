// The command inbox in the real shell: an outside tool writes command.json in
// the data folder and watches live.json. A file still half-written at start
// never runs, each new id runs once, a send streams a reply from the fake
// OpenRouter, and a busy send or a refused setting logs command_error.
//
// When the program has read the inbox is told by the file's access time: the
// data folder's file system updates it on the first read after each write
// (relatime), so the tests wait for that instead of for a number of polls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/display.mjs';
import { startChatShell, BUSY } from '../harness/chat-shell.mjs';

let shell, display, openrouter, dirs, seam, storedChat;

const commandFile = () => join(dirs.data, 'command.json');

/** Writes the inbox as a careful tool does: a temporary file put in place in one step. */
function writeCommand(text) {
  const tmp = `${commandFile()}.tmp`;
  writeFileSync(tmp, text);
  renameSync(tmp, commandFile());
}

function readSinceWritten() {
  const s = statSync(commandFile(), { bigint: true });
  return s.atimeNs > s.mtimeNs;
}

const waitForRead = () => waitFor(readSinceWritten, { what: 'the program to read command.json', timeout: 30000 });

function liveEvents() {
  try {
    return JSON.parse(readFileSync(join(dirs.data, 'live.json'), 'utf8')).recentEvents;
  } catch {
    return undefined; // absent or mid-replace
  }
}

const waitForEvent = (type, detail) =>
  waitFor(() => liveEvents()?.find((e) => e.type === type && e.detail === detail), { what: `${type} "${detail}" in live.json`, timeout: 30000 });

before(async () => {
  shell = await startChatShell('chat-inbox', { prepare: (home) => {
    mkdirSync(home.data, { recursive: true });
    // A tool was cut off mid-write before the program started.
    writeFileSync(join(home.data, 'command.json'), '{"id":1,"action":"send","text":"sta');
  } });
  ({ display, openrouter, dirs, seam, storedChat } = shell);
});

after(() => shell?.stop());

const storedMessages = (chatId) => storedChat(chatId)?.messages;

const userTexts = () => seam('return workspace.state.conversations.flatMap((c) => c.messages.filter((m) => m.role === "user").map((m) => m.content));');

test('a command half-written at start never runs, even once the file is complete', async () => {
  await waitForRead();
  writeCommand('{"id":1,"action":"send","text":"stale"}');
  await waitForRead();
  writeCommand('{"id":2,"action":"new_chat"}');
  await waitForEvent('command', 'new_chat');
  assert.deepEqual(await userTexts(), []);
  assert.ok(!liveEvents().some((e) => e.detail.startsWith('send')));
});

test('a send runs once per new id and streams a reply into the selected chat', async () => {
  writeCommand('{"id":3,"action":"send","text":"Hello from a tool"}');
  await waitForEvent('command', 'send Hello from a tool');
  const chatId = await seam('return workspace.state.activeChatId;');
  const messages = await waitFor(() => storedMessages(chatId)?.some((m) => m.role === 'assistant') && storedMessages(chatId), { what: 'the stored reply', timeout: 30000 });
  assert.deepEqual(messages.map((m) => [m.role, m.content]), [
    ['user', 'Hello from a tool'],
    ['assistant', 'Hello from the fake OpenRouter. This reply arrives in several chunks.'],
  ]);
  writeCommand('{"id":3,"action":"send","text":"Hello from a tool"}'); // the same id again
  await waitForRead();
  assert.deepEqual(await userTexts(), ['Hello from a tool']);
});

test('a send into a busy chat and a refused setting each log command_error', async () => {
  writeCommand('{"id":4,"action":"send","text":"hold on [fake:hold]"}');
  await waitFor(async () => (await (await fetch(`${openrouter.base}/__held`)).json()).held === 1, { what: 'the held stream', timeout: 30000 });
  writeCommand('{"id":5,"action":"send","text":"too soon"}');
  await waitForEvent('command_error', `send: ${BUSY}`);
  writeCommand('{"id":6,"action":"set","key":"openrouterApiKey","value":"sk-planted"}');
  await waitForEvent('command_error', 'set: the setting openrouterApiKey cannot be changed from the command inbox');
  await fetch(`${openrouter.base}/__release`, { method: 'POST' });
  await waitFor(() => seam('return Object.keys(workspace.state.generations).length === 0;'), { what: 'the run to end', timeout: 30000 });
  assert.deepEqual(await userTexts(), ['Hello from a tool', 'hold on [fake:hold]']);
  assert.equal(await seam('return workspace.state.settings.openrouterApiKey;'), 'sk-or-e2e-key');
  assert.ok(!liveEvents().some((e) => e.type === 'command' && e.detail.startsWith('send too soon')));
});
