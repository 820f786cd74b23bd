export function Brand() {
  return (
    <div className="lq-brand">
      <span className="lq-brand-mark" aria-hidden="true">
        L
      </span>
      <span className="lq-brand-name">Lumaro Quarn</span>
    </div>
  );
}
