// The Image Crafter: characters with their references, and one open job at a
// time that runs on OpenRouter or travels as a packet and comes back.

import { useEffect, useRef, useState } from 'react';
import { isAbortError } from '../../providers/provider-errors';
import { errorText } from '../../common/format';
import { newId } from '../../common/ids';
import {
  CRAFTER_MODELS, JOB_MODES, MODE_LABELS, REF_ROLES, approveResult, buildJobPacket, buildJobPrompt, checkJob, characterRow, dimension, jobRefs, modelChoiceLabel, modelNoteText, modelOf,
  newCharacter, newJob, newReference, packetFileName, parseResultPacket, referenceFileName, resultFileName, wrongJobText,
  type Character, type CharacterRef, type ImageJob, type JobMode, type RefRole,
} from './crafter-rules';
import { runImageJob } from './image-job';
import '../images.css';

interface Props {
  characters: Character[];
  onChange(list: Character[]): void;
  openRouterKey: string;
  onError(text: string): void;
}

function saveAs(name: string, href: string): void {
  const a = document.createElement('a');
  a.href = href;
  a.download = name;
  a.click();
}

function readAs(file: File, kind: 'text' | 'dataUrl'): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(new Error('could not read that file'));
    if (kind === 'text') r.readAsText(file);
    else r.readAsDataURL(file);
  });
}

export function CharacterRefCard({ character, r, onChange }: { character: Character; r: CharacterRef; onChange(ref: CharacterRef | null): void }) {
  return (
    <div className="crafter-ref">
      <img src={r.dataUrl} alt={r.label || r.role} />
      <select value={r.role} aria-label="Role" onChange={(e) => onChange({ ...r, role: e.target.value as RefRole })}>
        {REF_ROLES.map((role) => <option key={role} value={role}>{role}</option>)}
      </select>
      <input value={r.label} aria-label="Label" onChange={(e) => onChange({ ...r, label: e.target.value })} />
      <button type="button" className={r.approved ? 'approved' : ''}
        title={r.approved ? 'Approved — usable as a job input. Click to withdraw.' : 'Not approved. Approve it to allow it as a job input.'}
        onClick={() => onChange({ ...r, approved: !r.approved })}>{r.approved ? '✓ Approved' : 'Approve'}</button>
      <button type="button" title="Download" onClick={() => saveAs(referenceFileName(character, r, Date.now()), r.dataUrl)}><span aria-hidden="true">⤓</span></button>
      <button type="button" title="Delete" onClick={() => onChange(null)}><span aria-hidden="true">🗑</span></button>
    </div>
  );
}

export function ImageJobPanel({ job, character, openRouterKey, onJob, onClose, onApprove, onError, abort }: {
  job: ImageJob;
  character: Character;
  openRouterKey: string;
  onJob(job: ImageJob): void;
  onClose(): void;
  onApprove(role: RefRole, label: string): void;
  onError(text: string): void;
  abort: React.MutableRefObject<AbortController | null>;
}) {
  const [showPrompt, setShowPrompt] = useState(false);
  const [role, setRole] = useState<RefRole>('outfit');
  const [label, setLabel] = useState('');
  const importer = useRef<HTMLInputElement>(null);
  const refs = jobRefs(job, character);
  const check = checkJob(job, character, refs);
  const model = modelOf(job.model) ?? CRAFTER_MODELS[0];
  const approved = character.refs.filter((r) => r.approved);
  const current = useRef(job);
  current.current = job;

  const run = async () => {
    const controller = new AbortController();
    abort.current = controller;
    onJob({ ...job, status: 'running', error: undefined });
    try {
      const result = await runImageJob(model.api, openRouterKey, buildJobPrompt(job, character, refs), controller.signal);
      if (current.current.id === job.id) onJob({ ...current.current, status: 'done', outputDataUrl: result.dataUrl, costUsd: result.costUsd ?? undefined, secs: result.secs });
    } catch (e) {
      if (isAbortError(e)) return;
      const message = errorText(e);
      if (current.current.id === job.id) onJob({ ...current.current, status: 'failed', error: message });
      onError(`Image job failed — ${message}`);
    } finally {
      if (abort.current === controller) abort.current = null;
    }
  };

  // The job stays open as it was before the run, ready to run again.
  const cancel = () => {
    abort.current?.abort();
    abort.current = null;
    onJob({ ...current.current, status: 'draft' });
  };

  const importResult = async (file: File | undefined) => {
    if (!file) return;
    try {
      if (/\.json$/i.test(file.name) || file.type.includes('json')) {
        const parsed = parseResultPacket(await readAs(file, 'text'));
        if (!parsed.ok) return onError(parsed.error);
        if (parsed.result.jobId !== job.id) return onError(wrongJobText(parsed.result.jobId, job.id));
        return onJob({ ...job, status: 'done', outputDataUrl: parsed.result.dataUrl, costUsd: 0 });
      }
      const url = await readAs(file, 'dataUrl');
      if (!url.startsWith('data:image/')) return onError('That file is not an image.');
      onJob({ ...job, status: 'done', outputDataUrl: url, costUsd: 0 });
    } catch {
      onError('could not read that file');
    }
  };

  const running = job.status === 'running';
  return (
    <div className="crafter-job">
      <header>
        <strong>{MODE_LABELS[job.mode]}</strong> <span>gen {job.gen}</span>
        <button type="button" title="Discard this job" onClick={onClose}><span aria-hidden="true">✕</span></button>
      </header>
      <textarea rows={3} aria-label="Task" value={job.instruction} disabled={running}
        placeholder="The single change this job makes. One purpose per job — 'change her coat to a tan trench coat', not 'make her look better'."
        onChange={(e) => onJob({ ...job, instruction: e.target.value })} />
      <div className="crafter-inputs">
        <strong>Inputs</strong> <span>Exactly these are sent. Nothing else.</span>
        {approved.length === 0 ? <p>No approved references yet — approve one above.</p> : (
          <div className="crafter-chips">
            {approved.map((r) => {
              const at = job.inputRefIds.indexOf(r.id);
              return (
                <button key={r.id} type="button" className={at >= 0 ? 'chosen' : ''} disabled={running}
                  onClick={() => onJob({ ...job, inputRefIds: at >= 0 ? job.inputRefIds.filter((id) => id !== r.id) : [...job.inputRefIds, r.id] })}>
                  {at >= 0 ? `${at + 1}. ` : ''}[{r.role}] {r.label || r.role}
                </button>
              );
            })}
          </div>
        )}
      </div>
      <div className="crafter-model">
        <select aria-label="Model" value={job.model} disabled={running} onChange={(e) => onJob({ ...job, model: e.target.value })}>
          {CRAFTER_MODELS.map((m) => <option key={m.id} value={m.id}>{modelChoiceLabel(m)}</option>)}
        </select>
        <input aria-label="Width" value={job.width} disabled={running} onChange={(e) => onJob({ ...job, width: dimension(e.target.value) })} />
        <input aria-label="Height" value={job.height} disabled={running} onChange={(e) => onJob({ ...job, height: dimension(e.target.value) })} />
      </div>
      <p className="crafter-note">{modelNoteText(model)}</p>
      {check.errors.map((e) => <div key={e} className="crafter-error">✕ {e}</div>)}
      {check.warnings.map((w) => <div key={w} className="crafter-warning">⚠ {w}</div>)}
      <div className="crafter-buttons">
        <button type="button" disabled={!check.ok || running} onClick={() => void run()}>{running ? 'Generating…' : 'Run via API'}</button>
        {running && <button type="button" onClick={cancel}>Cancel</button>}
        <button type="button" disabled={!check.ok} title="Save this job as a packet file — prompt and every reference inline. Run it anywhere, then bring the image back."
          onClick={() => saveAs(packetFileName(job, character), `data:application/json;charset=utf-8,${encodeURIComponent(buildJobPacket(job, character, refs))}`)}>⤓ Export packet</button>
        <button type="button" title="Bring back a result packet, or just the image itself." onClick={() => importer.current?.click()}>⇪ Import result</button>
        <input ref={importer} type="file" hidden accept="image/*,application/json,.json" onChange={(e) => {
          void importResult(e.target.files?.[0]);
          e.target.value = '';
        }} />
        <button type="button" onClick={() => setShowPrompt((v) => !v)}>{showPrompt ? 'Hide exact prompt' : 'Show exact prompt'}</button>
      </div>
      {showPrompt && <pre className="crafter-prompt">{buildJobPrompt(job, character, refs).prompt}</pre>}
      {job.status === 'failed' && job.error && <div className="crafter-error">{job.error}</div>}
      {job.outputDataUrl && job.status === 'done' && (
        <div className="crafter-result">
          <img src={job.outputDataUrl} alt="Result" />
          <div>
            {job.costUsd !== undefined ? `$${job.costUsd.toFixed(4)} · ` : ''}{job.secs !== undefined ? `${job.secs.toFixed(1)}s · ` : ''}{resultFileName(job, character, job.at)}
          </div>
          <select aria-label="Reference role" value={role} onChange={(e) => setRole(e.target.value as RefRole)}>
            {REF_ROLES.map((r) => <option key={r} value={r}>{r}</option>)}
          </select>
          <input placeholder="Label for this reference" value={label} onChange={(e) => setLabel(e.target.value)} />
          <button type="button" onClick={() => onApprove(role, label)}>✓ Approve as reference</button>
          <button type="button" onClick={() => saveAs(resultFileName(job, character, Date.now()), job.outputDataUrl!)}>⤓ Download</button>
          <button type="button" onClick={() => onJob({ ...job, status: 'draft', outputDataUrl: undefined, costUsd: undefined, secs: undefined })}>✕ Reject</button>
        </div>
      )}
    </div>
  );
}

export function ImageCrafterPage({ characters, onChange, openRouterKey, onError }: Props) {
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [job, setJob] = useState<ImageJob | null>(null);
  const abort = useRef<AbortController | null>(null);
  const adder = useRef<HTMLInputElement>(null);
  const selected = characters.find((c) => c.id === selectedId) ?? characters[0];

  // A discarded job takes its running call with it: nothing paid arrives for a job that is gone.
  const discardJob = () => {
    abort.current?.abort();
    abort.current = null;
    setJob(null);
  };
  useEffect(() => () => abort.current?.abort(), []);

  const update = (c: Character) => onChange(characters.map((x) => (x.id === c.id ? c : x)));
  const select = (id: string) => {
    if (id !== selected?.id) discardJob();
    setSelectedId(id);
  };

  const addReference = async (file: File | undefined) => {
    if (!file || !selected) return;
    try {
      const url = await readAs(file, 'dataUrl');
      update({ ...selected, refs: [...selected.refs, newReference(selected, newId(), file.name, url, Date.now())] });
    } catch {
      onError('could not read that file');
    }
  };

  return (
    <div className="crafter-page">
      <aside className="crafter-list">
        <button type="button" onClick={() => {
          const c = newCharacter(Date.now());
          onChange([...characters, c]);
          select(c.id);
        }}>＋ New character</button>
        {characters.length === 0 ? (
          <p>No characters yet. A character is a name, a written profile, and an approved base reference — the base governs identity for everything made from it.</p>
        ) : characters.map((c) => (
          <button key={c.id} type="button" className={`crafter-row${c.id === selected?.id ? ' active' : ''}`} onClick={() => select(c.id)}>
            <span>{c.name}</span><small>{characterRow(c)}</small>
          </button>
        ))}
      </aside>
      <section className="crafter-main">
        {!selected ? <p>Pick or create a character to begin.</p> : (
          <>
            <div className="crafter-name">
              <input aria-label="Name" value={selected.name} onChange={(e) => update({ ...selected, name: e.target.value })} />
              <button type="button" title="Delete this character and all its references" onClick={() => {
                if (!window.confirm(`Delete ${selected.name} and its ${selected.refs.length} reference(s)?`)) return;
                discardJob();
                onChange(characters.filter((c) => c.id !== selected.id));
              }}><span aria-hidden="true">🗑</span></button>
            </div>
            <textarea aria-label="Profile" rows={4} value={selected.profile}
              placeholder="Written profile — the permanent traits that are true in every image. Sent alongside the references."
              onChange={(e) => update({ ...selected, profile: e.target.value })} />
            <h3>References</h3>
            <p className="crafter-note">Only approved references can feed a job. Nothing is approved automatically.</p>
            <div className="crafter-refs">
              {selected.refs.map((r) => (
                <CharacterRefCard key={r.id} character={selected} r={r}
                  onChange={(next) => update({ ...selected, refs: next ? selected.refs.map((x) => (x.id === r.id ? next : x)) : selected.refs.filter((x) => x.id !== r.id) })} />
              ))}
            </div>
            <button type="button" onClick={() => adder.current?.click()}>＋ Add reference</button>
            <input ref={adder} type="file" hidden accept="image/*" onChange={(e) => {
              void addReference(e.target.files?.[0]);
              e.target.value = '';
            }} />
            <h3>New job</h3>
            <p className="crafter-note">One purpose per job.</p>
            <div className="crafter-modes">
              {JOB_MODES.map((mode: JobMode) => (
                <button key={mode} type="button" onClick={() => {
                  discardJob();
                  setJob(newJob(mode, selected, newId(), Date.now()));
                }}>{MODE_LABELS[mode]}</button>
              ))}
            </div>
            {job && (
              <ImageJobPanel job={job} character={selected} openRouterKey={openRouterKey} onJob={setJob} onClose={discardJob} onError={onError} abort={abort}
                onApprove={(role, label) => {
                  update(approveResult(selected, job, role, label, newId(), Date.now()));
                  setJob(null);
                }} />
            )}
          </>
        )}
      </section>
    </div>
  );
}
