// "⚔ Model Tester": the line-up, the rounds side by side, crowning and the prompt box.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { Md } from '../ui/markdown';
import { liveModelLabel, type LiveModel } from '../models/catalogue';
import ModelPicker from '../chat/ModelPicker';
import { MAX_CONTENDERS, MIN_CONTENDERS, padHosts, winnerOwed, winsOf, type ContextMode, type ModelTestState } from './model-test';
import type { ModelTester } from './model-tester';
import { loadSavedPrompts, saveSavedPrompts, type SavedPrompt } from './saved-prompts';

const CONTEXT_BUTTONS: [ContextMode, string][] = [['winner', 'Winner only'], ['all', 'All replies'], ['own', 'Own thread']];
const CONTEXT_TITLE = [
  'What enters the shared context after each round:',
  '· Winner — only the reply you crown; clean A/B thread (pick required each round)',
  '· All — every reply, labeled; contenders see the competition',
  '· Own — each model privately continues its own thread; fairest long-run comparison',
].join('\n');

export interface ModelTesterViewProps {
  chatId: string;
  arena: ModelTestState;
  tester: ModelTester;
  liveModels: LiveModel[];
  fableArmed?: boolean;
  hasOrKey?: boolean;
  modelOptions: string[];
}

/** Four decimals; a cost below the smallest step shows as such, never as "$0.0000". */
const costText = (usd: number) => (usd < 0.00005 ? '<$0.0001' : `$${usd.toFixed(4)}`);

export function ModelTesterView(props: ModelTesterViewProps) {
  const { chatId, arena, tester } = props;
  useSyncExternalStore(tester.subscribe, () => `${tester.running(chatId)}`);
  const [text, setText] = useState('');
  const [naming, setNaming] = useState<string | null>(null);
  const [saved, setSaved] = useState<SavedPrompt[]>(() => loadSavedPrompts(localStorage));
  const running = tester.running(chatId);
  const promptBox = useRef<HTMLTextAreaElement>(null);
  // A new test opens on its prompt box, the first thing to fill.
  const fresh = arena.rounds.length === 0;
  useEffect(() => {
    if (fresh) promptBox.current?.focus({ preventScroll: true });
  }, [chatId]); // each test shown is the trigger, not each round
  const owed = winnerOwed(arena);
  const canSend = !running && text.trim() !== '' && !owed;
  const hosts = padHosts(arena.hosts, arena.models.length);
  const send = () => {
    if (!canSend) return;
    void tester.runModelTestRound(chatId, text);
    setText('');
  };
  const keep = (list: SavedPrompt[]) => {
    setSaved(list);
    saveSavedPrompts(localStorage, list);
  };
  const addModel = () => {
    const unused = props.modelOptions.find((m) => !arena.models.includes(m)) ?? arena.models[0];
    tester.patchModelTest(chatId, { models: [...arena.models, unused], hosts: [...hosts, null] });
  };

  return (
    <div className="tester">
      <div className="tester-scroll">
        <header className="tester-head">
          <h2>⚔ Model Tester</h2>
          <span>{arena.models.length} contenders</span>
          {(arena.costUsd ?? 0) > 0 && <span title="Billed cost across every reply so far">{costText(arena.costUsd!)}</span>}
          {running && <button type="button" onClick={() => tester.stopRound(chatId)}>⏹ Stop round</button>}
        </header>
        <div className="tester-lineup">
          {arena.models.map((model, i) => (
            <div key={i} className="tester-slot">
              <ModelPicker
                value={model}
                liveModels={props.liveModels}
                fableArmed={props.fableArmed}
                hasOrKey={props.hasOrKey}
                disabled={running}
                onChange={(id) => tester.patchModelTest(chatId, { models: arena.models.map((m, j) => (j === i ? id : m)), hosts: hosts.map((h, j) => (j === i ? null : h)) })}
                pins={hosts[i] ? { [model]: hosts[i]! } : {}}
                onPinProvider={(id, host) => tester.patchModelTest(chatId, { models: arena.models.map((m, j) => (j === i ? id : m)), hosts: hosts.map((h, j) => (j === i ? host ?? null : h)) })}
              />
              {hosts[i] && <span title={`Pinned to the ${hosts[i]} host`}> · {hosts[i]}</span>}
              {arena.models.length > MIN_CONTENDERS && (
                <button type="button" title="Remove this contender" disabled={running} onClick={() => tester.patchModelTest(chatId, { models: arena.models.filter((_, j) => j !== i), hosts: hosts.filter((_, j) => j !== i) })}><span aria-hidden="true">✕</span></button>
              )}
            </div>
          ))}
          {arena.models.length < MAX_CONTENDERS && (
            <button type="button" title="Add a contender (up to 6)" disabled={running} onClick={addModel}>＋ Add model</button>
          )}
        </div>
        <div className="tester-context" role="group" title={CONTEXT_TITLE}>
          {CONTEXT_BUTTONS.map(([mode, label]) => (
            <button key={mode} type="button" aria-pressed={arena.contextMode === mode} disabled={running} onClick={() => tester.patchModelTest(chatId, { contextMode: mode })}>{label}</button>
          ))}
        </div>
        {arena.rounds.length === 0 && (
          <div className="tester-empty">
            <p>Pit up to six models against each other.</p>
            <p>Every prompt goes to all contenders at once, from the same context — compare the replies side by side and crown the best. The context rule above decides what the next round builds on.</p>
          </div>
        )}
        {arena.rounds.map((round) => (
          <section key={round.id} className="tester-round">
            <div className="tester-prompt"><strong>You</strong> {round.prompt}</div>
            <div className="tester-grid">
              {round.replies.map((reply) => {
                const wins = winsOf(arena, reply.model);
                const winner = round.winnerId === reply.id;
                const body = reply.status === 'streaming' ? tester.liveText(reply.id) || '…' : reply.error ?? (reply.text || '…');
                return (
                  <article key={reply.id} className="tester-card">
                    <header>
                      <span title={reply.host ? `${reply.model} · ${reply.host}` : undefined}>{liveModelLabel(reply.model, props.liveModels)}</span>
                      {reply.host && <span> · {reply.host}</span>}
                      {wins > 0 && <span title="Rounds won in this session"> 👑{wins}</span>}
                      <span className="tester-meta">
                        {reply.status === 'streaming' ? '…' : reply.status === 'error' ? 'failed' : `${((reply.ms ?? 0) / 1000).toFixed(1)}s${reply.costUsd ? ` · ${costText(reply.costUsd)}` : ''}`}
                      </span>
                    </header>
                    <div className="tester-body"><Md text={reply.status === 'error' && reply.text ? `${reply.text}\n\n${reply.error}` : body} /></div>
                    {reply.status === 'done' && (
                      <button type="button" title={winner ? 'Un-crown (change your pick)' : "Crown this as the round's best reply"} onClick={() => tester.crownReply(chatId, round.id, reply.id)}>
                        {winner ? '👑 Winner' : 'Crown'}
                      </button>
                    )}
                  </article>
                );
              })}
            </div>
          </section>
        ))}
      </div>
      <footer className="tester-composer">
        {owed && <p>Crown a winner above — in “Winner only” mode the next round builds on your pick.</p>}
        <div className="tester-saved">
          {saved.map((p) => (
            <span key={p.id} className="tester-pill">
              <button type="button" title={p.text.length > 80 ? `${p.text.slice(0, 80)}…` : p.text} onClick={() => setText(p.text)}>{p.name}</button>
              <button type="button" title="Delete this saved prompt" onClick={() => keep(saved.filter((x) => x.id !== p.id))}><span aria-hidden="true">✕</span></button>
            </span>
          ))}
        </div>
        <textarea
          ref={promptBox}
          value={text}
          aria-label="Tester prompt"
          placeholder={running ? 'Round in progress…' : 'Send the same prompt to every contender…'}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        {naming === null ? (
          <button type="button" title="Save this prompt to re-run later — against new models, or a fresh lineup" disabled={!text.trim()} onClick={() => setNaming('')}>💾 Save prompt</button>
        ) : (
          <span>
            <input
              autoFocus
              value={naming}
              placeholder="Name this prompt…"
              onChange={(e) => setNaming(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Escape') setNaming(null);
                if (e.key === 'Enter' && naming.trim()) {
                  keep([...saved, { id: crypto.randomUUID(), name: naming.trim(), text, ts: Date.now() }]);
                  setNaming(null);
                }
              }}
            />
            <button type="button" disabled={!naming.trim()} onClick={() => { keep([...saved, { id: crypto.randomUUID(), name: naming.trim(), text, ts: Date.now() }]); setNaming(null); }}>Save</button>
            <button type="button" onClick={() => setNaming(null)}>Cancel</button>
          </span>
        )}
        <button type="button" className="send" disabled={!canSend} onClick={send}>Send to {arena.models.length}</button>
      </footer>
    </div>
  );
}
