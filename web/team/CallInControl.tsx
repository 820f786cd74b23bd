// The composer's "call in" button; while armed, the specialist picker floats above it.

import type { LiveModel } from '../models/catalogue';
import ModelPicker from '../chat/ModelPicker';
import type { CallInConfig } from './call-in';

export interface CallInControlProps {
  config: CallInConfig;
  armed: boolean;
  disabled: boolean;
  liveModels: LiveModel[];
  fableArmed?: boolean;
  hasOrKey?: boolean;
  onSave(config: CallInConfig): void;
  onToggle(): void;
}

export function CallInControl(props: CallInControlProps) {
  return (
    <div className="callin-host">
      {props.armed && (
        <div className="callin-picker">
          <ModelPicker
            value={props.config.model}
            onChange={(model) => props.onSave({ ...props.config, model })}
            liveModels={props.liveModels}
            fableArmed={props.fableArmed}
            hasOrKey={props.hasOrKey}
            disabled={props.disabled}
            disabledTitle="Wait for the current response to finish before changing the specialist."
            overlay
          />
        </div>
      )}
      <button
        type="button"
        className={props.armed ? 'composer-btn callin-btn armed' : 'composer-btn callin-btn'}
        aria-pressed={props.armed}
        disabled={props.disabled}
        title={props.armed ? 'Call In is on for your next message. Click to turn it off.' : 'Advanced Call In — send your next message to a specialist'}
        onClick={props.onToggle}
      >
        ✦<span className="control-word"> call in</span>
      </button>
    </div>
  );
}
