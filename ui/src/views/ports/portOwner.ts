// Which declaring project serves a listening port.

export interface PortClaimant<P> { project: P; localPath: string | undefined }

export function isPathWithin(path: string, dir: string): boolean {
  if (path === "" || dir === "") return false;
  if (path === dir) return true;
  return path.startsWith(dir.endsWith("/") ? dir : `${dir}/`);
}

/** A single claimant owns the port; otherwise the deepest folder holding the listener's working directory. */
export function attributePortOwner<P>(claimants: readonly PortClaimant<P>[], cwd: string | null): P | null {
  if (claimants.length === 0) return null;
  if (claimants.length === 1) return claimants[0].project;
  if (!cwd) return null;
  let best: PortClaimant<P> | null = null;
  for (const c of claimants) {
    if (c.localPath === undefined || !isPathWithin(cwd, c.localPath)) continue;
    if (!best || c.localPath.length > best.localPath!.length) best = c;
  }
  return best ? best.project : null;
}
