// Imports of pasted or chosen images into the note image store.
import { api } from "../../bridge/commands";

const IMAGE_PATH = /\.(png|jpe?g|gif|webp|bmp|svg)$/i;

/** The Markdown that refers to stored image `id`, on a line of its own. */
export function noteImageReference(id: number): string {
  return `\n![](noteimg:${id})\n`;
}

export function looksLikeImagePath(text: string): boolean {
  return IMAGE_PATH.test(text);
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

/** Stores each image in order and inserts its reference; the first failure ends the loop. */
export async function importImageFiles(files: File[], insert: (text: string) => void): Promise<void> {
  for (const file of files) {
    const url = await readAsDataUrl(file);
    const id = await api.importNoteImageBytes(file.type, url.slice(url.indexOf(",") + 1));
    insert(noteImageReference(id));
  }
}
