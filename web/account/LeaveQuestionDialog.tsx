import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { leaveChoices, type LeaveQuestion } from './useAccount';

/**
 * The one question before signing out or deleting the account, in the window:
 * what only this device holds, with a choice to keep it, delete it, or stay.
 * Escape and a press beside the card stay.
 */
export function LeaveQuestionDialog({ question }: { question: LeaveQuestion | null }) {
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    card.current?.querySelector<HTMLButtonElement>('button')?.focus();
  }, [question]);
  if (!question) return null;
  return createPortal(
    <div className="overlay" onClick={() => question.answer('stay')}>
      <div
        ref={card}
        className="delete-card leave-question"
        role="alertdialog"
        aria-modal="true"
        aria-label={question.action}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.key === 'Escape' && question.answer('stay')}
      >
        <h2>{question.action}</h2>
        {question.text.split('\n\n').map((paragraph, i) => (
          <p key={i}>{paragraph}</p>
        ))}
        <div className="actions">
          {leaveChoices(question).map(([choice, text]) => (
            <button key={choice} type="button" className={choice === 'delete' ? 'danger' : choice === 'keep' ? 'primary' : undefined} onClick={() => question.answer(choice)}>
              {text}
            </button>
          ))}
        </div>
      </div>
    </div>,
    document.body,
  );
}
