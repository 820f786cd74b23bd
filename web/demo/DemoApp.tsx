import { useEffect, useRef, useState } from 'react';
import { findCatalogModel } from '../models/catalogue';
import { switchToBranch } from '../storage/branches';
import type { Conversation, Message } from '../storage/records';
import { IconPair, IconSettings } from '../ui/icons';
import { usePublishedComposerHeight } from '../ui/composer-height';
import { Md } from '../ui/markdown';
import type { DemoArtifact, DemoWorkspace } from './demo-fixtures';
import { DEMO_PERMISSIONS, DEMO_RESTRICTED_TEXT, demoLog, newDemoChat, sendDemoMessage, type DemoPermission } from './demo-rules';
import { isEmptyDemo, loadDemoWorkspace, resetDemoWorkspace, saveDemoWorkspace } from './demo-workspace';

const TOAST_MS = 3_200;

const ACCOUNT_ROWS: [string, DemoPermission][] = [
  ['Sync to the cloud', 'canSyncCloud'],
  ['Manage API keys', 'canManageApiKeys'],
  ['Change email / password', 'canChangeCredentials'],
  ['Organization / team admin', 'canManageOrg'],
  ['Delete account', 'canDeleteAccount'],
];

function roleLine(m: Message): string {
  if (m.role === 'user') return 'You';
  if (m.role === 'assistant') return m.head ? `Assistant · Head ${m.head}` : 'Assistant';
  return 'System';
}

export default function DemoApp() {
  const [empty] = useState(() => isEmptyDemo(window.location.search));
  const [workspace, setWorkspace] = useState<DemoWorkspace>(() => loadDemoWorkspace(empty));
  const [selected, setSelected] = useState<string | null>(() => workspace.conversations[0]?.id ?? null);
  const [text, setText] = useState('');
  const [artifactsOpen, setArtifactsOpen] = useState(false);
  const composerRef = useRef<HTMLDivElement>(null);
  usePublishedComposerHeight(composerRef, true);
  const [accountOpen, setAccountOpen] = useState(false);
  const [revisionsOf, setRevisionsOf] = useState<string | null>(null);
  const [toast, setToast] = useState<string | null>(null);
  const counter = useRef(0);
  const toastTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    demoLog('demo_opened', { empty });
    if (empty) demoLog('demo_empty_opened');
  }, [empty]);

  const change = (next: DemoWorkspace) => {
    setWorkspace(next);
    saveDemoWorkspace(next);
  };
  const chat = workspace.conversations.find((c) => c.id === selected);
  const replaceChat = (c: Conversation) => change({ ...workspace, conversations: workspace.conversations.map((x) => (x.id === c.id ? c : x)) });

  const restricted = (flag: DemoPermission) => {
    if (DEMO_PERMISSIONS[flag]) return;
    demoLog('demo_restricted_action_clicked', { action: flag });
    clearTimeout(toastTimer.current);
    setToast(DEMO_RESTRICTED_TEXT);
    toastTimer.current = setTimeout(() => setToast(null), TOAST_MS);
  };

  const send = () => {
    if (!chat || !text.trim()) return;
    replaceChat(sendDemoMessage(chat, text, counter.current, Date.now()));
    counter.current += 1;
    setText('');
  };

  const newChat = () => {
    const fresh = newDemoChat(Date.now());
    change({ ...workspace, conversations: [fresh, ...workspace.conversations] });
    setSelected(fresh.id);
  };

  const reset = () => {
    demoLog('demo_reset');
    const seeded = resetDemoWorkspace();
    setWorkspace(seeded);
    setSelected(seeded.conversations[0]?.id ?? null);
    setArtifactsOpen(false);
    setAccountOpen(false);
    counter.current = 0;
  };

  const artifacts = (chat?.artifacts ?? []) as DemoArtifact[];

  return (
    <div className="demo-page" data-view="demo">
      <div className="demo-banner">
        <span className="demo-badge">🔎 Public Demo</span>
        <span className="demo-note">Sample workspace — nothing here is a real account, and messages get pre-written replies (no live model calls).</span>
        <button type="button" className="pill" onClick={reset}>
          ↺ Reset demo
        </button>
        <button
          type="button"
          className="pill primary"
          onClick={() => {
            demoLog('demo_signup_clicked');
            window.location.assign('/');
          }}
        >
          Create account
        </button>
      </div>
      {toast && (
        <div className="toast demo-toast" role="status">
          {toast}
        </div>
      )}
      <div className={`app${artifactsOpen ? ' with-panel' : ''}`}>
        <aside className="sidebar">
          <div className="brand">
            <span className="brand-name">
              Lumaro <em>Quarn</em>
            </span>
          </div>
          <div className="sidebar-list">
            <section className="ws-group">
              <div className="ws-head">
                <span className="ws-name">Demo Project</span>
                <button type="button" className="ws-add" title="New local demo chat" onClick={newChat}>
                  <span aria-hidden="true">＋</span>
                </button>
              </div>
              {workspace.conversations.map((c) => (
                <div key={c.id} className={`chat-row${c.id === selected ? ' active' : ''}`} onClick={() => setSelected(c.id)}>
                  {c.mode === 'dual' && <IconPair size={13} className="chat-row-icon" />}
                  <span className="chat-title">{c.title}</span>
                </div>
              ))}
              {workspace.conversations.length === 0 && (
                <button type="button" className="ws-empty-btn" onClick={newChat}>
                  Empty workspace — click to start a chat.
                </button>
              )}
            </section>
          </div>
          <button type="button" className="demo-settings" onClick={() => setAccountOpen((o) => !o)}>
            <IconSettings size={15} /> Demo settings
          </button>
        </aside>
        <main className="main">
          <header className="topbar">
            <strong className="demo-title">{chat?.title ?? 'No chat selected'}</strong>
            {chat?.mode === 'dual' && (
              <span className="demo-zaru" title="ZaruRoru — two heads answer concurrently">
                <IconPair size={14} /> ZaruRoru
              </span>
            )}
            <button type="button" className="pill demo-art-btn" title="Living Artifacts for this chat" onClick={() => setArtifactsOpen((o) => !o)}>
              📎 Artifacts ({artifacts.length})
            </button>
          </header>
          <div className="transcript demo-transcript">
            {!chat ? (
              <p className="empty-state">Select or start a chat on the left.</p>
            ) : chat.messages.length === 0 ? (
              <p className="empty-state">Empty demo chat — say something below.</p>
            ) : (
              chat.messages.map((m, i) => (
                <article key={m.id} className={`demo-message ${m.role}`} data-role={m.role}>
                  <div className="demo-role">
                    {roleLine(m)}
                    {m.model && <span className="demo-model"> · {findCatalogModel(m.model)?.label ?? m.model}</span>}
                  </div>
                  {m.meta && <div className="demo-meta">{m.meta}</div>}
                  <Md text={m.content} />
                  {m.role === 'user' && (m.branches?.length ?? 0) > 0 && (
                    <div className="branch-tabs" role="tablist" aria-label="Alternate branches at this message">
                      {[...new Set([m.activeBranch ?? 1, ...m.branches!.map((b) => b.n)])]
                        .sort((a, b) => a - b)
                        .map((n) => {
                          const onShow = n === (m.activeBranch ?? 1);
                          return (
                            <button
                              key={n}
                              type="button"
                              role="tab"
                              aria-selected={onShow}
                              title={onShow ? 'Currently showing this branch' : 'Switch to this branch'}
                              onClick={() => replaceChat(switchToBranch(chat, i, n))}
                            >
                              Branch {n}
                            </button>
                          );
                        })}
                    </div>
                  )}
                </article>
              ))
            )}
          </div>
          <div className="demo-composer" ref={composerRef}>
            <textarea
              rows={2}
              aria-label="Message"
              placeholder={chat ? 'Message… (demo replies are pre-scripted)' : 'Select a chat first'}
              disabled={!chat}
              value={text}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey) {
                  e.preventDefault();
                  send();
                }
              }}
            />
            <button type="button" className="primary" disabled={!chat || !text.trim()} onClick={send}>
              Send
            </button>
            <p className="settings-note">Demo replies are pre-scripted — no live model is called, and nothing you type here is sent anywhere.</p>
          </div>
        </main>
        {artifactsOpen && (
          <aside className="side-panel demo-artifacts" aria-label="Living Artifacts">
            <header className="side-panel-head">
              <span />
              <h2>Living Artifacts</h2>
              <button type="button" aria-label="Close artifacts" onClick={() => setArtifactsOpen(false)}>
                ✕
              </button>
            </header>
            <div className="side-panel-body">
              {artifacts.length === 0 && <p className="settings-note">No artifacts on this chat.</p>}
              {artifacts.map((a) => (
                <section key={a.id} className="demo-artifact">
                  <strong>{a.name}</strong> <small>{a.kind}</small> <span className="chip">{a.scope === 'ondemand' ? 'On-demand' : 'Always sent'}</span>
                  <p>{a.content.slice(0, 140)}…</p>
                  {(a.revisions?.length ?? 0) > 0 && (
                    <button type="button" onClick={() => setRevisionsOf((r) => (r === a.id ? null : a.id))}>
                      ⟲ {a.revisions!.length} earlier version{a.revisions!.length === 1 ? '' : 's'}
                    </button>
                  )}
                  {revisionsOf === a.id && (
                    <ul>
                      {a.revisions!.map((r) => (
                        <li key={r.at}>
                          {new Date(r.at).toLocaleDateString()} · {r.by ?? 'edit'} {r.content.slice(0, 100)}…
                        </li>
                      ))}
                    </ul>
                  )}
                </section>
              ))}
            </div>
          </aside>
        )}
      </div>
      {accountOpen && (
        <div className="overlay" onClick={() => setAccountOpen(false)}>
          <div className="demo-account" role="dialog" aria-label="Demo settings" onClick={(e) => e.stopPropagation()}>
            {ACCOUNT_ROWS.map(([label, flag]) => (
              <div key={flag} className="demo-account-row">
                <span>{label}</span>
                <button type="button" className="demo-disabled" aria-disabled="true" title={DEMO_RESTRICTED_TEXT} onClick={() => restricted(flag)}>
                  Disabled
                </button>
              </div>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
