// The user's environments file ("http-env.json") and the environment chosen in
// the panel's select, kept in local storage.
import { invoke } from '../bridge';
import { readPref, writePref } from '../shell/storage';
import { errorText, showToast } from '../shell/toast';

export const ENV_STORAGE_KEY = 'httpEnv';
export const SHARED_ENVIRONMENT = '$shared';
export const NO_ENVIRONMENT_LABEL = 'No environment';

type Environments = Record<string, unknown>;

let environments: Environments = {};

/** The parsed environments file (an empty object when missing or unreadable). */
export function currentEnvironments(): Environments {
  return environments;
}

/** Environment names in stored order, without "$shared". */
export function environmentNames(envs: Environments): string[] {
  return Object.keys(envs).filter((name) => name !== SHARED_ENVIRONMENT);
}

function variablesOf(value: unknown): [string, string][] {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return [];
  const out: [string, string][] = [];
  for (const [name, v] of Object.entries(value)) {
    // Strings are the format; plain numbers and booleans are taken as their text.
    if (typeof v === 'string') out.push([name, v]);
    else if (typeof v === 'number' || typeof v === 'boolean') out.push([name, String(v)]);
  }
  return out;
}

/** "$shared" overlaid by the selected environment. */
export function environmentVariables(envs: Environments, selected: string): Map<string, string> {
  const vars = new Map(variablesOf(envs[SHARED_ENVIRONMENT]));
  if (selected !== '' && selected !== SHARED_ENVIRONMENT && Object.hasOwn(envs, selected)) {
    for (const [name, value] of variablesOf(envs[selected])) vars.set(name, value);
  }
  return vars;
}

/** The environment chosen in the panel ("" for none). */
export function selectedEnvironment(): string {
  const select = document.getElementById('http-env') as HTMLSelectElement | null;
  return select?.value ?? '';
}

function fillSelect(names: string[]): void {
  const select = document.getElementById('http-env') as HTMLSelectElement | null;
  if (!select) return;
  const saved = readPref(ENV_STORAGE_KEY) ?? '';
  select.replaceChildren();
  const none = document.createElement('option');
  none.value = '';
  none.textContent = NO_ENVIRONMENT_LABEL;
  select.append(none);
  for (const name of names) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    select.append(option);
  }
  select.value = names.includes(saved) ? saved : '';
}

/** Reads "http-env.json" again and refills the select. */
export async function loadHttpEnvironments(): Promise<void> {
  try {
    const text = await invoke<string>('http_env');
    const parsed: unknown = JSON.parse(text);
    environments = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Environments) : {};
  } catch (error) {
    environments = {};
    showToast(`http-env.json: ${errorText(error)}`, 'error');
  }
  fillSelect(environmentNames(environments));
}

/** Stores the choice whenever the select changes. */
export function watchEnvironmentSelect(): void {
  const select = document.getElementById('http-env') as HTMLSelectElement | null;
  select?.addEventListener('change', () => writePref(ENV_STORAGE_KEY, select.value));
}
