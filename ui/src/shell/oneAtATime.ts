// Work that must not overlap (writes of one file, the recovery session, the
// version history) runs one job after another, in the order it was asked for.

/** Runs a job after every job given before it. */
export type OneAtATime = <T>(job: () => Promise<T>) => Promise<T>;

/** A fresh queue. A job's failure stays with its caller; the jobs after it still run. */
export function oneAtATime(): OneAtATime {
  let last: Promise<unknown> = Promise.resolve();
  return (job) => {
    const next = last.then(job);
    last = next.catch(() => {});
    return next;
  };
}
