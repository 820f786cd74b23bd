// The codex updates a reply proposed, waiting for the user: each one is
// appended to the codex on approval or dropped on rejection.

import { Md } from '../../ui/markdown';
import type { Conversation } from '../../storage/records';
import type { Codex } from './codex';
import './codex-proposals.css';

type Decisions = Pick<Codex, 'approveProposal' | 'approveAllProposals' | 'rejectProposal' | 'rejectAllProposals'>;

export function CodexProposals({ chat, codex }: { chat: Conversation | undefined; codex: Decisions | undefined }) {
  const proposals = chat?.codexProposals ?? [];
  if (!chat || !codex || !proposals.length) return null;
  const n = proposals.length;
  return (
    <section className="codex-proposals" aria-label="Proposed codex updates">
      <div className="codex-proposals-head">
        <span>
          📝 {n} proposed codex update{n === 1 ? '' : 's'} — your call
        </span>
        {n > 1 && (
          <>
            <button type="button" onClick={() => void codex.approveAllProposals(chat.id)}>
              ✓ Approve all
            </button>
            <button type="button" onClick={() => void codex.rejectAllProposals(chat.id)}>
              ✕ Reject all
            </button>
          </>
        )}
      </div>
      {proposals.map((p) => (
        <div key={p.id} className="codex-proposal">
          <div className="codex-proposal-reason">{p.reason}</div>
          <div className="codex-proposal-body">
            <Md text={p.content} />
          </div>
          <div className="codex-proposal-actions">
            <button type="button" className="primary" onClick={() => void codex.approveProposal(chat.id, p.id)}>
              ✓ Approve → codex
            </button>
            <button type="button" onClick={() => void codex.rejectProposal(chat.id, p.id)}>
              ✕ Reject
            </button>
          </div>
        </div>
      ))}
    </section>
  );
}
