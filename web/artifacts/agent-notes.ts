// The agent editor's notes: one critique per line, kept in line order.

import type { AgentEditorState } from '../store/artifact-views';

type Critiques = AgentEditorState['critiques'];

export const emptyAgentNotes = (): AgentEditorState => ({ critiques: [], instruction: '', withSummary: false, running: false });

/** The line's critique set to the text, replacing an earlier one; a blank text removes it. */
export function addLineCritique(critiques: Critiques, line: number, text: string): Critiques {
  const others = removeLineCritique(critiques, line);
  if (!text.trim()) return others;
  return [...others, { line, text: text.trim() }].sort((a, b) => a.line - b.line);
}

export const removeLineCritique = (critiques: Critiques, line: number): Critiques => critiques.filter((c) => c.line !== line);

/** Apply needs an instruction or a critique. */
export const canApply = (notes: AgentEditorState) => !notes.running && (notes.instruction.trim() !== '' || notes.critiques.length > 0);
