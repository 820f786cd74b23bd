import { useCallback, useEffect, useState, type DragEvent } from 'react';
import { invokeNative, isNativeShell } from '../platform/bridge';
import { startDrag } from '../platform/drag';
import { emit } from '../platform/events';
import { currentWindow } from '../platform/window';
import { PREVIEW_IMAGE_MAX, SIDEKICK_PREVIEW_CLOSED } from './shelf';
import './sidekick.css';

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export default function ShotPreviewWindow() {
  const [{ shot, name }] = useState(() => {
    const query = new URLSearchParams(window.location.search);
    return { shot: query.get('shot') ?? '', name: query.get('name') ?? '' };
  });
  const [image, setImage] = useState('');
  const [error, setError] = useState('');

  useEffect(() => {
    if (!shot || !isNativeShell()) return;
    invokeNative<string>('read_shot_preview', { path: shot, max: PREVIEW_IMAGE_MAX }).then(setImage, (e: unknown) =>
      setError(message(e)),
    );
  }, [shot]);

  const close = useCallback(async () => {
    await emit(SIDEKICK_PREVIEW_CLOSED).catch(() => undefined);
    await currentWindow().close().catch(() => undefined);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') void close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close]);

  const dragOut = (event: DragEvent) => {
    event.preventDefault();
    startDrag([shot], shot).catch((e: unknown) => setError(`could not start the drag: ${message(e)}`));
  };

  return (
    <main className="sk shot-preview">
      <div className="sk-preview-bar">
        <span className="sk-hint">{name || 'capture'}</span>
        <button type="button" className="sk-mode" title="Close (Esc)" onClick={() => void close()}>
          close
        </button>
      </div>
      <div className="sk-preview" title="Drag me out">
        {image ? <img src={image} alt={name || 'capture'} draggable onDragStart={dragOut} /> : <p className="sk-empty">{error || 'loading the capture…'}</p>}
      </div>
      {image && error && <div className="sk-error">{error}</div>}
    </main>
  );
}
