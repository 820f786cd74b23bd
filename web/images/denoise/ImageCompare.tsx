// Before and after in one frame: the "after" image clipped to the left of a
// handle that follows the pointer while it is pressed.

import { useRef, useState } from 'react';

export function ImageCompare({ before, after }: { before: string; after: string }) {
  const [at, setAt] = useState(50);
  const frame = useRef<HTMLDivElement>(null);
  const follow = (clientX: number) => {
    const box = frame.current?.getBoundingClientRect();
    if (box && box.width > 0) setAt(Math.min(100, Math.max(0, ((clientX - box.left) / box.width) * 100)));
  };
  return (
    <div
      className="compare"
      ref={frame}
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture?.(e.pointerId);
        follow(e.clientX);
      }}
      onPointerMove={(e) => e.buttons & 1 && follow(e.clientX)}
    >
      <img src={before} alt="Original" draggable={false} />
      <img className="compare-after" src={after} alt="Cleaned" draggable={false} style={{ clipPath: `inset(0 ${100 - at}% 0 0)` }} />
      <span className="compare-handle" style={{ left: `${at}%` }}>⇆</span>
      <span className="compare-label left">Cleaned</span>
      <span className="compare-label right">Original</span>
    </div>
  );
}
