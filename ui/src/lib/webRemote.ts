// The web page of a git remote, or null when the remote has none a browser
// could show (a local path, a file:// address, an unknown scheme).
const HOST = /^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$/;

function page(host: string, path: string): string | null {
  const repo = path.replace(/^\/+/, "").replace(/(\.git)+\/?$/, "");
  return HOST.test(host) && repo !== "" ? `https://${host}/${repo}` : null;
}

export function webRemote(remote: string): string | null {
  const address = remote.trim();
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(address);
  if (scheme) {
    // The opener takes only these two, written in lower case.
    if (scheme[1] === "http" || scheme[1] === "https") return address;
    const name = scheme[1].toLowerCase();
    if (name !== "ssh" && name !== "git" && name !== "git+ssh") return null;
    // [user@]host[:port]/path: the web page is on the host's https port.
    const rest = address.slice(scheme[0].length);
    const slash = rest.indexOf("/");
    if (slash < 0) return null;
    const host = rest.slice(0, slash).replace(/^.*@/, "").replace(/:\d*$/, "");
    return page(host, rest.slice(slash));
  }
  // git's short form [user@]host:path, the ":" before any "/" (a local path
  // has its "/" first).
  const colon = address.indexOf(":");
  const slash = address.indexOf("/");
  if (colon <= 0 || (slash >= 0 && slash < colon)) return null;
  return page(address.slice(0, colon).replace(/^.*@/, ""), address.slice(colon + 1));
}

/** The remote's page when it is on github.com, the only remote called "GitHub"; null for any other. */
export function githubPage(remote: string): string | null {
  const address = webRemote(remote);
  if (address === null) return null;
  const host = /^https?:\/\/([^/:]+)/i.exec(address)?.[1].toLowerCase();
  return host === "github.com" || host === "www.github.com" ? address : null;
}
