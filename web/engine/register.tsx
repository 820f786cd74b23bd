import { registeredViews } from '../app/frame/panels';
import { EnginePanel } from './EnginePanel';

/** The "Quarn Code" view of the main window. */
export function registerEngineView(): void {
  registeredViews.quarn = {
    tab: 'Quarn Code',
    content: ({ settings }) => <EnginePanel settings={settings} />,
  };
}
