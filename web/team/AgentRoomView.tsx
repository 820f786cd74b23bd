// The Agent Room page and its roster: one shared room, viewed from the user's
// seat or from one agent's.

import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { AgentRoom } from './agent-room';
import {
  ROOM_USER, lastRoomExchange, unseenRoomCount, messageUsageText, pendingRoomMessages, roomUsage, roomUsageText, roomView, unseenRoomMessages,
  type RoomAgent, type RoomMessage, type RoomViewItem,
} from './agent-room-rules';

const FOLLOW_PX = 80;
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const useRoom = (room: AgentRoom) => useSyncExternalStore(room.subscribe, room.get);

function names(room: AgentRoom) {
  const agents = room.get().room.agents;
  return (id: string) => (id === ROOM_USER ? 'You' : agents.find((a) => a.id === id)?.name ?? 'someone');
}

function Dot({ agent, title }: { agent: RoomAgent | undefined; title?: string }) {
  return <span className="room-dot" style={{ background: agent?.color ?? '#888' }} title={title ?? agent?.name ?? 'removed agent'} />;
}

function AgentSettings({ room, agent, onDone }: { room: AgentRoom; agent: RoomAgent; onDone(): void }) {
  const edit = (patch: Partial<RoomAgent>) => room.updateAgent(agent.id, patch);
  return (
    <div className="room-settings">
      {/* A new agent's settings open on its name, the first thing to give it. */}
      <label>Name <input autoFocus value={agent.name} onChange={(e) => edit({ name: e.target.value })} /></label>
      <label>Title — what this agent does <input value={agent.title ?? ''} onChange={(e) => edit({ title: e.target.value })} /></label>
      <textarea aria-label="Description" placeholder="What this agent is for. This becomes its instructions." value={agent.description ?? ''} onChange={(e) => edit({ description: e.target.value })} />
      <label>
        <input type="checkbox" checked={agent.notify !== false} onChange={(e) => edit({ notify: e.target.checked })} /> Tell me when this agent finishes or needs input
      </label>
      <button type="button" onClick={onDone}>Done</button>
      <button
        type="button"
        onClick={() => {
          if (window.confirm(`Remove ${agent.name} from the room? Their messages stay in the log — they are half of other agents' conversations.`)) room.removeAgent(agent.id);
        }}
      >
        🗑 Remove
      </button>
    </div>
  );
}

function Bubble({ msg, nameOf }: { msg: RoomMessage; nameOf(id: string): string }) {
  return (
    <div className={`room-msg${msg.from === ROOM_USER ? ' mine' : ''}`}>
      <div className="room-msg-head">{nameOf(msg.from)} → {msg.to.map(nameOf).join(', ')}</div>
      <div className="room-msg-text">{msg.text}</div>
      {msg.partial && <div className="room-msg-partial">cut off mid-reply</div>}
      {msg.usage && <div className="room-msg-usage">{messageUsageText(msg.usage)}</div>}
    </div>
  );
}

function Transcript({ room, items, viewed }: { room: AgentRoom; items: RoomViewItem[]; viewed: string }) {
  const [open, setOpen] = useState<Set<string>>(new Set());
  const box = useRef<HTMLDivElement>(null);
  const near = useRef(true);
  const { agents } = room.get().room;
  const nameOf = names(room);
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [viewed]);
  useLayoutEffect(() => {
    if (near.current && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [items]);
  const toggle = (key: string) => setOpen((s) => {
    const next = new Set(s);
    if (!next.delete(key)) next.add(key);
    return next;
  });
  return (
    <div
      className="room-transcript"
      ref={box}
      onScroll={(e) => {
        const el = e.currentTarget;
        near.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_PX;
      }}
    >
      {items.map((item, i) => {
        if (item.kind === 'message') return <Bubble key={item.msg.id} msg={item.msg} nameOf={nameOf} />;
        const key = `${viewed}:${i}`;
        return (
          <div key={key} className="room-fold">
            <button type="button" onClick={() => toggle(key)}>
              {plural(item.count, 'message')} with {item.agentIds.map((id) => <Dot key={id} agent={agents.find((a) => a.id === id)} />)} {plural(item.agentIds.length, 'agent')}
            </button>
            {open.has(key) && item.msgs.map((m) => <Bubble key={m.id} msg={m} nameOf={nameOf} />)}
          </div>
        );
      })}
    </div>
  );
}

export function AgentRoomPage({ room }: { room: AgentRoom }) {
  const page = useRoom(room);
  const [text, setText] = useState('');
  const { agents, log } = page.room;
  const agent = agents.find((a) => a.id === page.viewed);
  const items = roomView(log, page.viewed);
  useEffect(() => {
    // Seen marks follow the view and the log, not edits of the agent itself.
    if (agent) room.markSeen(agent.id);
  }, [room, agent?.id, log]);
  const busy = page.writing.length > 0;
  const send = () => {
    if (!text.trim() || !agents.length || busy) return;
    setText('');
    void room.send(text);
  };
  return (
    <div className="agent-room">
      <header className="room-head">
        {agent ? (
          <>
            <Dot agent={agent} /> <strong>{agent.name}</strong>
            {agent.title && <span> · {agent.title}</span>}
            <span className="room-spend">{roomUsageText(roomUsage(log, agent.id))}</span>
            <button type="button" onClick={() => room.showSettings(page.settingsFor === agent.id ? null : agent.id)}>Settings</button>
          </>
        ) : (
          <>
            <strong>You</strong> <span>· everything addressed to or from you</span>
          </>
        )}
      </header>
      {agent && page.settingsFor === agent.id && <AgentSettings room={room} agent={agent} onDone={() => room.showSettings(null)} />}
      {page.note && (
        <button type="button" className="room-note" onClick={() => room.dismissNote()}>
          {page.note} (click to dismiss)
        </button>
      )}
      {page.notices.map((n) => (
        <button
          key={n.id}
          type="button"
          className="room-notice"
          onClick={() => {
            room.view(n.agentId);
            room.dropNotice(n.id);
          }}
        >
          {n.text} (open)
        </button>
      ))}
      {items.length ? (
        <Transcript room={room} items={items} viewed={page.viewed} />
      ) : agents.length ? (
        <div className="room-empty"><p>Nothing said yet.</p><p>Agents talk to each other by name. Traffic you are not part of collapses to a single line.</p></div>
      ) : (
        <div className="room-empty"><p>No agents yet.</p><p>Make one with ＋ New agent. They are peers — no boss, no workers.</p></div>
      )}
      {busy && (
        <div className="room-writing">
          {page.writing.map((id) => (
            <span key={id} className="room-chip">{agents.find((a) => a.id === id)?.name ?? 'someone'} writing<span className="room-dots" /></span>
          ))}
        </div>
      )}
      {agents.length > 0 && (
        <div className="room-composer">
          <textarea
            aria-label="Room message"
            value={text}
            placeholder={agent ? `Message ${agent.name} — or @mention anyone in the room` : 'Message the room — @mention who you mean'}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                send();
              }
            }}
          />
          <button type="button" disabled={busy} onClick={send}>Send</button>
        </div>
      )}
    </div>
  );
}

export function RoomRoster({ room }: { room: AgentRoom }) {
  const page = useRoom(room);
  const { agents, log, seen } = page.room;
  const nameOf = names(room);
  return (
    <div className="room-roster">
      <div className="room-roster-head">
        {plural(agents.length, 'agent')}
        {log.length > 0 && <span className="room-spend">{roomUsageText(roomUsage(log))}</span>}
      </div>
      <button type="button" className={`room-row${page.viewed === ROOM_USER ? ' active' : ''}`} onClick={() => room.view(ROOM_USER)}>You</button>
      {agents.map((a) => {
        const unread = unseenRoomMessages(log, a.id, seen).length;
        const waiting = pendingRoomMessages(log, a.id).length;
        return (
          <button key={a.id} type="button" className={`room-row${page.viewed === a.id ? ' active' : ''}`} onClick={() => room.view(a.id)}>
            <Dot agent={a} /> <span className="room-row-name">{a.name}</span>
            <span className="room-row-last">{lastRoomExchange(log, a.id, nameOf)}</span>
            {unread > 0 && <span className="room-badge" title={`${unread} unread`}>{unread}</span>}
            {waiting > 0 && <span className="room-badge waiting" title={`${waiting} unanswered`}>{waiting}</span>}
          </button>
        );
      })}
      <button
        type="button"
        onClick={() => {
          const agent = room.addAgent();
          room.view(agent.id);
          room.showSettings(agent.id);
        }}
      >
        ＋ New agent
      </button>
    </div>
  );
}

/** The "Agent Room" tab's count of answers the user has not seen. */
export function RoomTabBadge({ room }: { room: AgentRoom }) {
  const n = unseenRoomCount(useRoom(room).room);
  return n > 0 ? <span className="tab-badge" title={`${n} unread`}>{n}</span> : null;
}
