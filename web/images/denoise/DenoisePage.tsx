// The "Image Denoise" page: load one image, pick the model, resolution and
// instruction, confirm the charge, and compare, keep and download the result.

import { useEffect, useMemo, useRef, useState } from 'react';
import { openRouterGenerateImage, veniceEditImage } from '../../providers/image-calls';
import { saveImageFile } from '../../storage';
import type { Settings } from '../../storage/settings';
import { matchSourceColour, trimColour } from '../canvas-images';
import { useSubscribed } from '../use-subscribed';
import { ImageCompare } from './ImageCompare';
import { baseResult, createDenoiseSession } from './denoise-session';
import { DENOISE_GENTLE, DENOISE_MODELS, DENOISE_RESOLUTIONS, DENOISE_STRONGER, cleanFileName, isOpenRouterDenoise } from './denoise-rules';
import '../images.css';

const CHANNELS = ['R', 'G', 'B'] as const;

function download(name: string, dataUrl: string): void {
  const a = document.createElement('a');
  a.href = dataUrl;
  a.download = name;
  a.click();
}

function readFile(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error('could not read that file'));
    reader.readAsDataURL(file);
  });
}

export function DenoisePage({ settings, onClose }: { settings: Settings; onClose(): void }) {
  const keys = useRef(settings);
  keys.current = settings;
  const session = useMemo(() => createDenoiseSession({
    keys: () => ({ venice: keys.current.apiKey ?? '', openrouter: keys.current.openrouterApiKey ?? '' }),
    confirm: (text) => window.confirm(text),
    veniceEdit: veniceEditImage,
    openRouterEdit: openRouterGenerateImage,
    match: matchSourceColour,
    save: saveImageFile,
    now: Date.now,
  }), []);
  useSubscribed(session);
  const s = session.state;
  const [shown, setShown] = useState<string | undefined>();
  const [flash, setFlash] = useState(false);
  const picker = useRef<HTMLInputElement>(null);

  const base = baseResult(s);
  useEffect(() => {
    let live = true;
    if (!base) return setShown(undefined);
    trimColour(base, s.trim).then((url) => live && setShown(url), () => live && setShown(base));
    return () => {
      live = false;
    };
  }, [base, s.trim]);

  const load = async (file: File | undefined) => {
    if (!file) return;
    try {
      session.load(file.name, await readFile(file));
    } catch (e) {
      session.set({ error: (e as Error).message });
    }
  };
  const fileName = s.source ? cleanFileName(s.source.name, s.cleanedAt) : '';
  const off = s.trim.some((f) => Math.abs(f - 1) > 1e-9);

  return (
    <div className="denoise-page">
      <header className="denoise-head">
        <h2>🧹 Image Denoise</h2>
        <button type="button" onClick={onClose}>✕ Close</button>
      </header>
      <p className="denoise-note">Removes AI generation grime/noise while preserving the original image, via Venice's image-edit models. You pay per clean — the cost is shown on the button.</p>
      <div className="denoise-controls">
        <label>
          Model{' '}
          {DENOISE_MODELS.length > 1 ? (
            <select value={s.model.id} disabled={s.busy} onChange={(e) => session.set({ model: DENOISE_MODELS.find((m) => m.id === e.target.value)! })}>
              {DENOISE_MODELS.map((m) => <option key={m.id} value={m.id}>{m.label}</option>)}
            </select>
          ) : `${s.model.label} · $${s.model.price}`}
        </label>
        <label>
          Resolution{' '}
          <select value={s.resolution} disabled={s.busy || !s.model.resolution} onChange={(e) => session.set({ resolution: e.target.value })}>
            {DENOISE_RESOLUTIONS.map((r) => <option key={r} value={r}>{r}</option>)}
          </select>{' '}
          <span className="denoise-hint">{s.model.resolution ? '(output size — cost is flat)' : '(n/a for this model)'}</span>
        </label>
        <div className="denoise-presets">
          Prompt:
          <button type="button" disabled={s.busy} className={s.instruction === DENOISE_GENTLE ? 'active' : ''} onClick={() => session.set({ instruction: DENOISE_GENTLE })}>Gentle</button>
          <button type="button" disabled={s.busy} className={s.instruction === DENOISE_STRONGER ? 'active' : ''} onClick={() => session.set({ instruction: DENOISE_STRONGER })}>Stronger (recommended)</button>
        </div>
        <label title="Keeps the cleaned detail but takes the ORIGINAL's colour verbatim — hue and saturation are the source's, pixel for pixel, so the cleaner's warm/yellow drift cannot survive. Off shows exactly what the model returned.">
          <input type="checkbox" checked={s.keepColour} disabled={s.busy} onChange={(e) => session.set({ keepColour: e.target.checked, matchNote: '' })} /> Keep original colour
        </label>
        {s.matchNote && <span className="denoise-hint" role="status">{s.matchNote}</span>}
        <div className="denoise-trim">
          Colour
          {CHANNELS.map((c, i) => (
            <label key={c} title={`${c} channel — 100% is the original's colour, untouched.`}>
              {c}
              <input type="range" min={70} max={130} step={2} disabled={s.busy} value={Math.round(s.trim[i] * 100)}
                onChange={(e) => session.set({ trim: s.trim.map((f, j) => (j === i ? Number(e.target.value) / 100 : f)) as unknown as [number, number, number] })} />
            </label>
          ))}
          {off && <button type="button" disabled={s.busy} onClick={() => session.set({ trim: [1, 1, 1] })}>reset</button>}
        </div>
        <textarea rows={5} aria-label="Instruction" value={s.instruction} disabled={s.busy} onChange={(e) => session.set({ instruction: e.target.value })} />
        <div className="denoise-actions">
          <input ref={picker} type="file" accept="image/*" hidden onChange={(e) => {
            void load(e.target.files?.[0]);
            e.target.value = '';
          }} />
          <button type="button" disabled={s.busy} onClick={() => picker.current?.click()}>Choose image…</button>
          <button type="button" disabled={!s.source || s.busy} onClick={() => void session.clean()}>
            {s.busy ? 'Cleaning…' : `🧹 Clean image (~$${s.model.price.toFixed(2)})`}
          </button>
          {shown && s.source && (
            <button type="button" onClick={() => {
              download(fileName, shown);
              setFlash(true);
              setTimeout(() => setFlash(false), 1_600);
            }}>{flash ? '✓ Downloaded' : '⤓ Download'}</button>
          )}
        </div>
        {s.billed !== undefined && !isOpenRouterDenoise(s.model) && <div className="denoise-billed">Billed: ${s.billed.toFixed(4)}</div>}
        {s.savedPath && <div className="denoise-saved">✓ Auto-saved to {s.savedPath}</div>}
        {s.error && <div className="denoise-error" role="alert">{s.error}</div>}
      </div>
      <div className="denoise-columns">
        <div className="denoise-col" onDragOver={(e) => e.preventDefault()} onDrop={(e) => {
          e.preventDefault();
          void load(e.dataTransfer.files[0]);
        }}>
          <h3>Source</h3>
          {s.source ? <img src={s.source.dataUrl} alt="Source" /> : <div className="denoise-drop">Drop an image here, or use Choose image…</div>}
        </div>
        <div className="denoise-col">
          <h3>Cleaned</h3>
          {s.busy ? <div>Cleaning… (image edits take ~10–30s)</div> : shown ? (
            <img src={shown} alt="Cleaned" draggable onDragStart={(e) => {
              e.dataTransfer.setData('DownloadURL', `image/png:${fileName}:${shown}`);
              e.dataTransfer.setData('text/uri-list', shown);
            }} />
          ) : <div>The cleaned image appears here.</div>}
        </div>
      </div>
      {s.source && (shown || s.preview ? (
        <div className="denoise-compare">
          <h3>Compare — drag to reveal</h3>
          {!shown && <p className="denoise-hint">preview (same image both sides) — run a real clean to compare for real</p>}
          <ImageCompare before={s.source.dataUrl} after={shown ?? s.source.dataUrl} />
        </div>
      ) : (
        <button type="button" onClick={() => session.set({ preview: true })}>↔ Preview slider (no charge)</button>
      ))}
    </div>
  );
}
