import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Md } from '../ui/markdown';
import { openRouterBase } from '../providers/provider-hosts';
import { StreamLiveness } from '../chat/layers/StreamLiveness';
import { ThinkingPanel } from '../chat/layers/ThinkingPanel';
import { formatCount } from '../common/format';
import { isNativeShell } from '../platform/bridge';
import { pickFolder } from '../platform/dialog';
import type { Settings } from '../storage/settings';
import { EngineClient } from './engine-client';
import { buildEngineSettingsYaml, buildSessionPatchYaml, DEFAULT_PROTECTED_PATHS, type EngineSessionConfig } from './engine-protocol';
import {
  finishEngineTurn,
  folderName,
  newEngineTurn,
  reduceEngineTurn,
  toolSummary,
  type EngineTool,
  type EngineTurnState,
} from './engine-turn';
import { openNativeEngine } from './native-transport';
import './engine.css';

export const HARNESS_DIR_KEY = 'lq-quarn-engine-dir';
const DEFAULT_HARNESS_DIR = '/opt/kestrune-harness';
const REQUEST_TIMEOUT_MS = 90_000;

type Phase = 'setup' | 'starting' | 'ready';

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function storedHarnessDir(): string {
  try {
    return localStorage.getItem(HARNESS_DIR_KEY) ?? DEFAULT_HARNESS_DIR;
  } catch {
    return DEFAULT_HARNESS_DIR;
  }
}

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? '' : 's'}`;

export function turnMeta(turn: EngineTurnState, now: number): string {
  const seconds = ((turn.endedAt ?? now) - turn.startedAt) / 1000;
  return (
    (turn.status === 'stopped' ? 'stopped · ' : '') +
    `${plural(turn.steps, 'step')} · ${plural(turn.tools.length, 'tool call')} · ↑${formatCount(turn.usage.input)} in · ` +
    `${formatCount(turn.usage.output)} out · ${seconds.toFixed(1)}s`
  );
}

const STATUS_LABEL: Record<EngineTool['status'], string> = { preparing: 'writing', running: 'running', done: 'done', failed: 'failed' };

function EngineToolView({ tool, projectDir }: { tool: EngineTool; projectDir: string }) {
  return (
    <details className={`quarn-tool quarn-tool-${tool.status}`}>
      <summary>
        <span className="quarn-tool-dot" />
        <span className="quarn-tool-name">{tool.name}</span>
        <span className="quarn-tool-what">{toolSummary(tool, projectDir)}</span>
        <span className="quarn-tool-status">{STATUS_LABEL[tool.status]}</span>
      </summary>
      <div className="quarn-tool-body">
        <div className="quarn-tool-label">Input</div>
        <pre>{typeof tool.input === 'string' ? tool.input : JSON.stringify(tool.input, null, 2)}</pre>
        {tool.output !== undefined && (
          <>
            <div className="quarn-tool-label">Result</div>
            <pre>{tool.output}</pre>
          </>
        )}
      </div>
    </details>
  );
}

function EngineTurnView({ turn, projectDir }: { turn: EngineTurnState; projectDir: string }) {
  const running = turn.status === 'running';
  const runningTool = running ? turn.tools.find((t) => t.status === 'running') : undefined;
  return (
    <div className="quarn-turn">
      <div className="message user">
        <div className="message-role">You</div>
        <div className="message-body">{turn.prompt}</div>
      </div>
      <div className="message assistant">
        <div className="message-role">Quarn</div>
        <div className="message-body">
          <ThinkingPanel turnId={turn.id} thinking={turn.thinking} live={running} decisions={turn.decisions} raw={turn.answer} />
          {runningTool ? (
            <div className="live-signal live-stream">
              <span className="live-dot" />
              {`running ${runningTool.name} · ${[...toolSummary(runningTool, projectDir)].slice(0, 60).join('')}`}
            </div>
          ) : (
            running && <StreamLiveness startedAt={turn.startedAt} lastSignalAt={turn.lastSignalAt} lastDeltaAt={turn.lastDeltaAt} />
          )}
          {turn.tools.length > 0 && (
            <div className="quarn-tools">
              {turn.tools.map((t) => (
                <EngineToolView key={t.id} tool={t} projectDir={projectDir} />
              ))}
            </div>
          )}
          {turn.answer && <Md text={turn.answer} />}
          {turn.error && <div className="quarn-error">{turn.error}</div>}
          <div className="quarn-turn-meta">{turnMeta(turn, Date.now())}</div>
        </div>
      </div>
    </div>
  );
}

export function EnginePanel({ settings }: { settings: Settings }) {
  const native = isNativeShell();
  const [harnessDir, setHarnessDir] = useState(storedHarnessDir);
  const [projectDir, setProjectDir] = useState('');
  const [model, setModel] = useState(settings.model ?? '');
  const [grantedRoots, setGrantedRoots] = useState<string[]>([]);
  const [phase, setPhase] = useState<Phase>('setup');
  const [turns, setTurns] = useState<EngineTurnState[]>([]);
  const [composer, setComposer] = useState('');
  const [error, setError] = useState<string | null>(null);
  const client = useRef<EngineClient | null>(null);
  const currentTurn = useRef<string | null>(null);
  const transcriptEnd = useRef<HTMLDivElement | null>(null);
  // Cleared when the view goes: an engine whose start answers later is stopped then.
  const mounted = useRef(true);
  const busy = turns.some((t) => t.status === 'running');

  const updateTurn = useCallback((id: string, change: (t: EngineTurnState) => EngineTurnState) => {
    setTurns((list) => list.map((t) => (t.id === id ? change(t) : t)));
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      void client.current?.close();
      client.current = null;
    };
  }, []);
  useEffect(() => transcriptEnd.current?.scrollIntoView?.({ block: 'end' }), [turns]);

  const start = async () => {
    setError(null);
    const key = (settings.openrouterApiKey ?? '').trim();
    if (!projectDir) return setError('Choose a project folder first.');
    if (!key) return setError('Quarn Code uses your OpenRouter key. Add it in Settings first.');
    if (!model.trim()) return setError('Choose a model.');
    setPhase('starting');
    const config: EngineSessionConfig = { harnessDir, projectDir, model: model.trim(), grantedRoots };
    let opened: EngineClient | null = null;
    try {
      const transport = await openNativeEngine(crypto.randomUUID(), {
        harnessDir,
        projectDir,
        patchYaml: buildSessionPatchYaml(config),
        settingsYaml: buildEngineSettingsYaml(config, openRouterBase()),
        apiKey: key,
      });
      if (!mounted.current) return void transport.stop();
      try {
        localStorage.setItem(HARNESS_DIR_KEY, harnessDir);
      } catch {
        // Storage refused: the next mount starts from the default again.
      }
      opened = new EngineClient(transport, { requestTimeoutMs: REQUEST_TIMEOUT_MS });
      const own = opened;
      own.subscribe((m) => {
        const id = currentTurn.current;
        if (id) updateTurn(id, (t) => reduceEngineTurn(t, m, Date.now()));
      });
      // The client heard the end first, so its text carries the code and the last error lines.
      transport.onExit(() => {
        if (client.current !== own) return;
        client.current = null;
        setPhase('setup');
        setError((shown) => shown ?? own.exitText ?? 'The engine stopped.');
      });
      client.current = own;
      await own.open(projectDir);
      if (client.current !== own) return;
      setPhase('ready');
    } catch (e) {
      setError(errorText(e));
      if (opened) void opened.close();
      client.current = null;
      setPhase('setup');
    }
  };

  const send = async () => {
    const text = composer.trim();
    const c = client.current;
    if (!text || !c || busy) return;
    const id = crypto.randomUUID();
    currentTurn.current = id;
    setComposer('');
    setTurns((list) => [...list, newEngineTurn(id, text, Date.now())]);
    try {
      const result = await c.prompt(text);
      updateTurn(id, (t) => finishEngineTurn(t, { stopReason: result?.stopReason }, Date.now()));
    } catch (e) {
      updateTurn(id, (t) => finishEngineTurn(t, { error: errorText(e) }, Date.now()));
    }
  };

  const endSession = async () => {
    const c = client.current;
    client.current = null;
    await c?.close();
    setPhase('setup');
    setTurns([]);
    currentTurn.current = null;
  };

  const onComposerKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  };

  const addFolder = async () => {
    const folder = await pickFolder({ title: 'Allow this folder for the session' });
    if (folder) setGrantedRoots((list) => (list.includes(folder) ? list : [...list, folder]));
  };

  const chooseProject = async () => {
    const folder = await pickFolder({ title: 'Choose the project folder' });
    if (folder) setProjectDir(folder);
  };

  if (phase === 'ready') {
    return (
      <div className="quarn-engine">
        <div className="quarn-session-bar">
          <span className="quarn-session-title">Quarn Code</span>
          <span>
            {folderName(projectDir)} · {model.trim()}
            {grantedRoots.length > 0 && ` +${grantedRoots.length} folder${grantedRoots.length === 1 ? '' : 's'}`}
          </span>
          <button type="button" onClick={() => void endSession()}>
            End session
          </button>
        </div>
        <div className="quarn-transcript">
          {turns.length === 0 ? (
            <div className="quarn-empty">Ask for a change, a fix, or a question about the code.</div>
          ) : (
            turns.map((t) => <EngineTurnView key={t.id} turn={t} projectDir={projectDir} />)
          )}
          <div ref={transcriptEnd} />
        </div>
        {error && <div className="quarn-error">{error}</div>}
        <div className="quarn-composer">
          <textarea
            rows={3}
            value={composer}
            placeholder={busy ? 'Working…' : 'What should it do?'}
            onChange={(e) => setComposer(e.target.value)}
            onKeyDown={onComposerKey}
          />
          {busy ? (
            <button type="button" onClick={() => client.current?.cancel()}>
              Stop
            </button>
          ) : (
            <button type="button" disabled={!composer.trim()} onClick={() => void send()}>
              Send
            </button>
          )}
        </div>
      </div>
    );
  }

  return (
    <div className="quarn-engine">
      <div className="quarn-setup">
        <h2>Quarn Code</h2>
        <p className="quarn-note">
          A coding session in one project folder. The AI works freely inside it and never stops to ask; anything outside needs a folder you add below.
        </p>
        {!native && <p className="quarn-note">Quarn Code runs on the desktop app, where it can work in folders on your computer.</p>}
        <label className="quarn-field">
          <span>Project folder</span>
          <div className="quarn-row">
            <input value={projectDir} placeholder="/home/you/project" disabled={!native} onChange={(e) => setProjectDir(e.target.value)} />
            <button type="button" disabled={!native} onClick={() => void chooseProject()}>
              Choose…
            </button>
          </div>
        </label>
        <label className="quarn-field">
          <span>Model (OpenRouter)</span>
          <input value={model} placeholder="aion-labs/aion-3.0-mini" onChange={(e) => setModel(e.target.value)} />
        </label>
        <div className="quarn-field">
          <span>Other folders the AI may use this session</span>
          {grantedRoots.length === 0 ? (
            <div className="quarn-note">None. Anything outside the project is refused without asking.</div>
          ) : (
            grantedRoots.map((folder) => (
              <div className="quarn-grant" key={folder}>
                <span>{folder}</span>
                <button type="button" onClick={() => setGrantedRoots((list) => list.filter((f) => f !== folder))}>
                  Remove
                </button>
              </div>
            ))
          )}
          <button type="button" disabled={!native} onClick={() => void addFolder()}>
            ＋ Add folder
          </button>
        </div>
        <p className="quarn-note">
          Protected inside the project: <code>{DEFAULT_PROTECTED_PATHS.join(', ')}</code> — no tool may read, write or run it.
        </p>
        <details className="quarn-advanced">
          <summary>Engine</summary>
          <label className="quarn-field">
            <span>Kestrune Harness folder</span>
            <input value={harnessDir} onChange={(e) => setHarnessDir(e.target.value)} />
          </label>
        </details>
        {error && <div className="quarn-error">{error}</div>}
        <button type="button" disabled={!native || phase === 'starting'} onClick={() => void start()}>
          {phase === 'starting' ? 'Starting…' : 'Start session'}
        </button>
      </div>
    </div>
  );
}
