// What the swarm button and menu show and what each choice writes.

import { isOpenRouterModel } from '../models/catalogue';
import { smartConfigProblem } from './smart-rules';
import { smartOf, turboWriterCount, type SwarmConfig } from './swarm-config';
import { turboReady, turboSizeProblem } from './turbo-rules';

export function turboMenuReady(config: SwarmConfig, chatModel: string): boolean {
  const model = config.turbo.model || chatModel;
  return isOpenRouterModel(model) && turboReady({ model, host: config.turbo.host });
}

/** The Turbo sizes the model can never run within the budget, with the reason. */
export function turboSizeProblems(config: SwarmConfig, chatModel: string): Partial<Record<3 | 6, string>> {
  const model = config.turbo.model || chatModel;
  const problems: Partial<Record<3 | 6, string>> = {};
  for (const n of [3, 6] as const) {
    const problem = turboSizeProblem(model, n);
    if (problem) problems[n] = problem;
  }
  return problems;
}

export function swarmButton(config: SwarmConfig, dual: boolean): { label: string; title: string; armed: boolean } {
  const armed = !!config.mode || dual;
  if (config.mode === 'smart') return { armed, label: 'smart', title: 'Smart: three independent answers, comparison and a final answer. Up to $0.25 per run.' };
  if (config.mode === 'value') return { armed, label: 'value', title: 'Value: GLM 5.3 plans; Flash writes and checks. Up to $0.10 per run. Click to change.' };
  if (config.mode === 'turbo') {
    return { armed, label: 'turbo', title: `Execution: turbo — this message uses ${turboWriterCount(config.turbo)} low-reasoning writers. Click to change.` };
  }
  if (config.mode === 'multi-role') return { armed, label: 'roles', title: 'Single — one assistant. Click to change.' };
  if (dual) return { armed, label: 'multi', title: 'Multitask — dual-head chat is on. Click to change.' };
  return { armed, label: 'swarm', title: 'Single — one assistant. Click to change.' };
}

export type MenuChoice = 'single' | 'multi' | 'turbo3' | 'turbo6' | 'value' | 'smart';

/** The config a choice writes (Turbo written back with its model and size), or "open the panel" when the mode needs setup first. */
export function applyMenuChoice(config: SwarmConfig, chatModel: string, choice: MenuChoice): SwarmConfig | 'settings' {
  const workers = choice === 'turbo6' ? 6 : 3;
  const turbo = { ...config.turbo, model: config.turbo.model || chatModel, workers: choice === 'turbo3' || choice === 'turbo6' ? workers : turboWriterCount(config.turbo) };
  if ((choice === 'turbo3' || choice === 'turbo6') && !turboMenuReady(config, chatModel)) return 'settings';
  if ((choice === 'turbo3' || choice === 'turbo6') && turboSizeProblems(config, chatModel)[workers]) return config;
  if (choice === 'smart' && smartConfigProblem(smartOf(config))) return 'settings';
  const mode = choice === 'turbo3' || choice === 'turbo6' ? 'turbo' : choice === 'value' ? 'value' : choice === 'smart' ? 'smart' : null;
  return { ...config, mode, turbo };
}

export const HELP: Record<string, string> = {
  Single: 'One assistant answers your request using the selected model. Best for everyday questions and tasks that need one continuous answer. Uses the usual model pricing.',
  Multitask: 'Turns on the chat’s two assistant heads, so you can send another message while a reply is still running. This changes the chat itself, not just the next response. Both heads can use API tokens.',
  'Turbo 3': turboHelp(3),
  'Turbo 6': turboHelp(6),
  'Smart Value': 'GLM 5.3 makes a short plan. Cheaper GLM 5.3 Flash workers write and independently review the answer, with one correction if needed. Intended for stronger planning at a lower cost. Text-only preview; up to $0.10 per run.',
  Smart: 'Three models answer independently, then an analysis and a final synthesis combine their work. Useful for difficult questions that benefit from different perspectives. Takes more time and API calls; agreement does not guarantee accuracy. Text-only preview; up to $0.25 per run.',
};

function turboHelp(n: 3 | 6): string {
  return `${n} writers use the same model and full chat context to write separate sections in parallel, with low reasoning and no checker. Best for longer requests that split into distinct parts. ${
    n === 6 ? 'More parallel work can help large tasks, but adds overhead and is not always faster than Turbo 3.' : 'A lighter parallel option with fewer simultaneous writers.'
  } Output can overlap or disagree. Text runs use the configured $0.10 cap; speed is not guaranteed.`;
}
