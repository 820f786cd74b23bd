// The Agent Room's answering chain and its stored document: each addressed
// agent answers in turn, depth-first, over one log that every step reads and
// extends; the whole room is written after every change once it has loaded.

import type { ChatStreamRequest } from '../providers/chat-request';
import type { StreamStats } from '../providers/stream-reader';
import type { Settings } from '../storage/settings';
import { EmptyReplyError } from '../providers/provider-errors';
import { errorMessage } from './team-call';
import { callEnding, type CallEnding } from '../chat/generation/reply-endings';
import {
  ROOM_USER, mergeSameRole, newRoomAgent, parseMentions, roomAgentMessages, roomNotice, routeAgentReply,
  type AgentRoomState, type RoomAgent, type RoomMessage, type RoomNotice, type RoomUsageLine,
} from './agent-room-rules';

const MAX_NOTICES = 4;

/** Why an answer whose stream did not finish is kept as cut off. */
const UNFINISHED: Partial<Record<CallEnding, string>> = {
  stalled: 'The stream stalled.',
  cut: 'The stream ended before it finished.',
};

export interface RoomDeps {
  streamChatCompletion(settings: Settings, request: ChatStreamRequest): Promise<string>;
  settings(): Settings;
  loadRoom(): Promise<unknown>;
  saveRoom(room: AgentRoomState): Promise<void>;
  newId(): string;
  now?: () => number;
}

export interface RoomPage {
  room: AgentRoomState;
  loaded: boolean;
  viewed: string;
  writing: string[];
  notices: RoomNotice[];
  note: string | null;
  /** The agent whose settings are open. */
  settingsFor: string | null;
}

const EMPTY: AgentRoomState = { agents: [], log: [], seen: {} };

function readRoom(stored: unknown): AgentRoomState {
  const r = (stored ?? {}) as Partial<AgentRoomState>;
  return { agents: Array.isArray(r.agents) ? r.agents : [], log: Array.isArray(r.log) ? r.log : [], seen: r.seen && typeof r.seen === 'object' ? r.seen : {} };
}

const usageOf = (stats: StreamStats | undefined): RoomUsageLine | undefined => {
  if (!stats) return undefined;
  const u: RoomUsageLine = {};
  if (stats.promptTokens !== undefined) u.inTok = stats.promptTokens;
  if (stats.completionTokens !== undefined) u.outTok = stats.completionTokens;
  if (stats.costUsd !== undefined) u.usd = stats.costUsd;
  return Object.keys(u).length ? u : undefined;
};

export function createAgentRoom(deps: RoomDeps) {
  const now = deps.now ?? Date.now;
  let page: RoomPage = { room: EMPTY, loaded: false, viewed: ROOM_USER, writing: [], notices: [], note: null, settingsFor: null };
  const listeners = new Set<() => void>();
  let chainRunning = false;

  const set = (next: Partial<RoomPage>) => {
    page = { ...page, ...next };
    listeners.forEach((l) => l());
  };
  /** Agents, log and seen marks are stored whole; nothing is written before the load. */
  const setRoom = (room: AgentRoomState) => {
    set({ room });
    if (page.loaded) void deps.saveRoom(room).catch((e: unknown) => set({ note: `The room could not be saved: ${errorMessage(e)}` }));
  };
  const agentOf = (id: string) => page.room.agents.find((a) => a.id === id);
  const nameOf = (id: string) => (id === ROOM_USER ? 'You' : agentOf(id)?.name ?? 'someone');
  const names = (ids: readonly string[]) => ids.map(nameOf).join(', ');

  function append(messages: RoomMessage[]) {
    setRoom({ ...page.room, log: [...page.room.log, ...messages] });
  }
  function markAnswered(from: string, agentId: string) {
    const log = page.room.log.map((m) => (m.pending && m.from === from && m.to.includes(agentId) ? { ...m, pending: false } : m));
    setRoom({ ...page.room, log });
  }
  function pushNotices(agent: RoomAgent, messages: RoomMessage[]) {
    let notices = page.notices;
    for (const m of messages) {
      const n = roomNotice(agent, m, page.viewed);
      if (n && !notices.some((x) => x.id === n.id)) notices = [n, ...notices].slice(0, MAX_NOTICES);
    }
    if (notices !== page.notices) set({ notices });
  }

  /** One streamed call for the agent over the current log; a failure keeps what had arrived. */
  async function callAgent(agent: RoomAgent): Promise<{ text: string; stats?: StreamStats; error?: string }> {
    const settings = deps.settings();
    let text = '';
    let stats: StreamStats | undefined;
    try {
      text = await deps.streamChatCompletion(settings, {
        model: settings.model,
        apiKey: '',
        temperature: settings.temperature,
        stripVeniceSystemPrompt: settings.stripVeniceSystemPrompt,
        messages: mergeSameRole(roomAgentMessages(agent, page.room.log, page.room.agents, nameOf)),
        onDelta: (piece) => (text += piece),
        onStats: (s) => (stats = s),
      });
      // A stream given up on, or one that simply stopped, brought a cut-off answer, not a finished one.
      const unfinished = UNFINISHED[callEnding(stats)];
      return unfinished ? { text, stats, error: unfinished } : { text, stats };
    } catch (e) {
      if (e instanceof EmptyReplyError) return { text: '', stats };
      return { text, stats, error: errorMessage(e) };
    }
  }

  async function answerInRoom(agentId: string, replyTo: string, depth: number): Promise<void> {
    const agent = agentOf(agentId);
    if (!agent) return;
    set({ writing: [...page.writing, agentId] });
    const done = () => set({ writing: page.writing.filter((id) => id !== agentId) });
    const { text, stats, error } = await callAgent(agent);
    if (error !== undefined) {
      keepCutOff(agent, replyTo, depth, text, stats, error);
      return done();
    }
    markAnswered(replyTo, agentId);
    if (!text.trim()) {
      set({ note: `${agent.name} returned an empty reply — nothing was said.` });
      return done();
    }
    const { deliveries, blocked } = routeAgentReply(text, agent, replyTo, page.room.agents, depth);
    const at = now();
    const usage = usageOf(stats);
    const sent = deliveries.map((d, i): RoomMessage => ({
      id: deps.newId(), at, from: agentId, to: [d.to], text, depth: d.depth,
      ...(d.pending ? { pending: true } : {}), ...(i === 0 && usage ? { usage } : {}),
    }));
    append(sent);
    pushNotices(agent, sent);
    if (blocked.length) set({ note: `${agent.name} tried to bring in ${names(blocked)}, but the chain hit its 3-hop limit and stopped.` });
    done();
    for (const d of deliveries.slice(1)) await answerInRoom(d.to, agentId, d.depth);
  }

  /** A failed call keeps whatever had arrived, marked as cut off. */
  function keepCutOff(agent: RoomAgent, replyTo: string, depth: number, text: string, stats: StreamStats | undefined, error: string) {
    if (!text) {
      set({ note: `${agent.name} couldn't answer: ${error}` });
      return;
    }
    markAnswered(replyTo, agent.id);
    const usage = usageOf(stats);
    const msg: RoomMessage = { id: deps.newId(), at: now(), from: agent.id, to: [replyTo], text, depth, partial: true, ...(usage ? { usage } : {}) };
    append([msg]);
    pushNotices(agent, [msg]);
    set({ note: `${agent.name} was cut off mid-reply — what arrived is kept below. (${error})` });
  }

  /** Refused while any agent writes, so two sends' chains never interleave. */
  async function send(text: string): Promise<boolean> {
    const { agents } = page.room;
    if (!text.trim() || !agents.length || page.writing.length || chainRunning) return false;
    const { ids, unknown } = parseMentions(text, agents);
    const viewed = agentOf(page.viewed);
    const to = ids.length ? ids : [viewed?.id ?? agents[0].id];
    set({ note: unknown.length ? `No agent called ${unknown.map((n) => `@${n}`).join(', ')} — check the roster.` : page.note });
    append([{ id: deps.newId(), at: now(), from: ROOM_USER, to, text, depth: 0, pending: true }]);
    chainRunning = true;
    try {
      for (const id of to) await answerInRoom(id, ROOM_USER, 1);
    } finally {
      chainRunning = false;
    }
    return true;
  }

  return {
    get: () => page,
    subscribe(l: () => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    async load() {
      if (page.loaded) return;
      const room = readRoom(await deps.loadRoom());
      set({ room, loaded: true });
    },
    send,
    view: (id: string) => set({ viewed: id }),
    showSettings: (id: string | null) => set({ settingsFor: id }),
    markSeen(id: string) {
      if (id !== ROOM_USER) setRoom({ ...page.room, seen: { ...page.room.seen, [id]: now() } });
    },
    dropNotice(id: string) {
      set({ notices: page.notices.filter((n) => n.id !== id) });
    },
    dismissNote: () => set({ note: null }),
    addAgent(): RoomAgent {
      const agent = newRoomAgent(page.room.agents, deps.newId(), now());
      setRoom({ ...page.room, agents: [...page.room.agents, agent] });
      return agent;
    },
    updateAgent(id: string, patch: Partial<Omit<RoomAgent, 'id'>>) {
      setRoom({ ...page.room, agents: page.room.agents.map((a) => (a.id === id ? { ...a, ...patch } : a)) });
    },
    /** Its messages stay: they are half of other agents' conversations. */
    removeAgent(id: string) {
      setRoom({ ...page.room, agents: page.room.agents.filter((a) => a.id !== id) });
      if (page.viewed === id) set({ viewed: ROOM_USER, settingsFor: null });
    },
  };
}

export type AgentRoom = ReturnType<typeof createAgentRoom>;
