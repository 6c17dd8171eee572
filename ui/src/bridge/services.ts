// The framework's own services, reached through the same route as commands
// under their "plugin:<module>|<command>" names.
import { invoke, send } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  directory?: boolean;
  defaultPath?: string;
  multiple?: boolean;
  filters?: DialogFilter[];
  title?: string;
}
export interface SaveDialogOptions {
  defaultPath?: string;
  title?: string;
  filters?: DialogFilter[];
}

export interface GlassOptions {
  cornerRadius: number;
  tintColor: string;
  variant: number;
}

/** The window the page runs in. */
export function currentWindowLabel(): "main" | "launcher" {
  return window.location.hash === "#/launcher" ? "launcher" : "main";
}

export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

/** Reads a text file (only paths picked in a dialog), decoded as UTF-8. */
export async function readTextFile(path: string): Promise<string> {
  const bytes = (await invoke<unknown>("plugin:fs|read_text_file", { path })) as Uint8Array | string;
  return typeof bytes === "string" ? bytes : new TextDecoder().decode(bytes);
}

/** Writes a text file: the text as UTF-8 bytes in the body, the path percent-encoded in a header. */
export async function writeTextFile(path: string, text: string): Promise<void> {
  await send("plugin:fs|write_text_file", {
    kind: "bytes",
    bytes: new TextEncoder().encode(text),
    headers: { "X-Dovrin-Path": encodeURIComponent(path) },
  });
}

// The framework's number for the home folder among its base directories.
const HOME_DIRECTORY = 21;

export function homeDir(): Promise<string> {
  return invoke("plugin:path|resolve_directory", { directory: HOME_DIRECTORY });
}

export function getVersion(): Promise<string> {
  return invoke("plugin:app|version");
}

export function startDragging(): Promise<void> {
  return invoke("plugin:window|start_dragging", { label: currentWindowLabel() });
}

export function toggleMaximize(): Promise<void> {
  return invoke("plugin:window|toggle_maximize", { label: currentWindowLabel() });
}

export function setGlassEffect(label: string, options: GlassOptions): Promise<void> {
  return invoke("plugin:liquid-glass|set_liquid_glass_effect", { label, config: options });
}
