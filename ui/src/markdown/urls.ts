// Which link targets and image sources a rendered note may keep.

const NOTE_IMAGE = /^noteimg:(\d+)$/;
const SAFE_SCHEMES = new Set(["http", "https", "irc", "ircs", "mailto", "xmpp"]);

/** The stored image id of a "noteimg:N" source; null for anything else. */
export function noteImageId(source: string | null | undefined): number | null {
  if (!source) return null;
  const match = NOTE_IMAGE.exec(source);
  return match ? Number(match[1]) : null;
}

/** The URL unchanged when it is relative or uses a safe scheme, otherwise "". */
export function sanitizeUrl(url: string, isImageSource: boolean): string {
  if (isImageSource && noteImageId(url) !== null) return url;
  const colon = url.indexOf(":");
  if (colon === -1) return url;
  // A ":" after the first "/", "?" or "#" belongs to a path, not a scheme.
  for (const mark of ["/", "?", "#"]) {
    const at = url.indexOf(mark);
    if (at !== -1 && at < colon) return url;
  }
  return SAFE_SCHEMES.has(url.slice(0, colon).toLowerCase()) ? url : "";
}

/**
 * The address a click on `href` would take the page to when that is another
 * site by http or https: a scheme in any letter case, or a "//host" link.
 * Null for the page's own origin, other schemes and what does not parse.
 * Any other form is passed on resolved, with its scheme in lower case.
 */
export function externalWebAddress(href: string | null | undefined, base: string = window.location.href): string | null {
  if (!href) return null;
  let url: URL;
  try {
    url = new URL(href, base);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.origin === new URL(base).origin) return null;
  // Written as the opener reads it already: passed on as written.
  return /^https?:\/\//.test(href) ? href : url.href;
}
