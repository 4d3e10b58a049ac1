// A scriptable bridge for Vitest: commands answer from handlers the test sets,
// events are emitted by the test, and every call is recorded.
import type { Bridge, InvokeOptions } from './bridge';

type CommandHandler = (args: Record<string, unknown> | Uint8Array | undefined, options?: InvokeOptions) => unknown;

export class FakeBridge implements Bridge {
  readonly calls: Array<{ cmd: string; args?: Record<string, unknown> | Uint8Array; options?: InvokeOptions }> = [];
  private readonly handlers = new Map<string, CommandHandler>();
  private readonly listeners = new Map<string, Set<(p: unknown) => void>>();
  private readonly closeHandlers: Array<() => Promise<boolean> | boolean> = [];

  /** Answers `cmd` with the handler's value; a thrown string becomes the rejection. */
  on(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  async invoke<T>(cmd: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions): Promise<T> {
    this.calls.push({ cmd, args, options });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return (await handler(args, options)) as T;
  }

  invokeText<T>(cmd: string, args: Record<string, unknown>, key: string, text: string | Iterable<string>): Promise<T> {
    return this.invoke<T>(cmd, { ...args, [key]: typeof text === 'string' ? text : [...text].join('') });
  }

  listen<T>(event: string, handler: (payload: T) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler as (p: unknown) => void);
    return () => set!.delete(handler as (p: unknown) => void);
  }

  onCloseRequested(handler: () => Promise<boolean> | boolean): void {
    this.closeHandlers.push(handler);
  }

  emit(event: string, payload: unknown): void {
    for (const h of this.listeners.get(event) ?? []) h(payload);
  }

  async requestClose(): Promise<boolean> {
    for (const h of this.closeHandlers) if (!(await h())) return false;
    return true;
  }

  callsOf(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}
