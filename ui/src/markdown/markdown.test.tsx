import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { createQueryClient } from "../bootstrap";
import { i18n, initI18n } from "../i18n";
import { fakeBridge } from "../test/fakeBridge";
import ReactMarkdown from "react-markdown";
import { MarkdownView, ONE_PASS_LIMIT, markdownComponents } from "./Markdown";
import { rehypePlugins, remarkPlugins, urlTransform } from "./pipeline";
import { externalWebAddress, noteImageId, sanitizeUrl } from "./urls";

const PNG = "data:image/png;base64,iVBORw0KGgo=";

function show(text: string) {
  window.history.replaceState(null, "", "/index.html?token=t");
  const { container } = render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>
        <MarkdownView text={text} extraClass="extra" />
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return container.querySelector(".markdown-view")!;
}

beforeEach(() => initI18n("en"));

describe("noteImageId", () => {
  it.each([
    ["noteimg:12", 12],
    ["noteimg:007", 7],
    ["noteimg:12a", null],
    ["noteimg:", null],
    ["NOTEIMG:12", null],
    [" noteimg:12", null],
    ["", null],
    [undefined, null],
  ])("%j gives %j", (source, id) => expect(noteImageId(source)).toBe(id));
});

describe("sanitizeUrl", () => {
  it.each([
    ["https://example.com/a", false, "https://example.com/a"],
    ["HTTP://example.com", false, "HTTP://example.com"],
    ["mailto:a@b.c", false, "mailto:a@b.c"],
    ["irc://x", false, "irc://x"],
    ["docs/a:b", false, "docs/a:b"],
    ["?q=a:b", false, "?q=a:b"],
    ["#x:y", false, "#x:y"],
    ["plain", false, "plain"],
    ["javascript:alert(1)", false, ""],
    ["JavaScript:alert(1)", false, ""],
    ["file:///etc/passwd", false, ""],
    ["data:text/html,x", false, ""],
    ["noteimg:3", false, ""],
    ["noteimg:3", true, "noteimg:3"],
    ["noteimg:3a", true, ""],
  ])("%j (image %j) becomes %j", (url, image, out) => expect(sanitizeUrl(url, image)).toBe(out));
});

describe("externalWebAddress", () => {
  const page = "http://127.0.0.1:4321/index.html?token=t#/projects/1";
  it.each([
    ["https://example.com/a", "https://example.com/a"],
    ["HTTP://example.com/p", "http://example.com/p"],
    ["Http://example.com/p", "http://example.com/p"],
    ["//example.com/p", "http://example.com/p"],
    ["/\\example.com/p", "http://example.com/p"],
    ["http://127.0.0.1:4322/", "http://127.0.0.1:4322/"],
    ["http://127.0.0.1:4321/other", null],
    ["/etc/passwd", null],
    ["docs/a.md", null],
    ["#heading", null],
    ["mailto:a@b.c", null],
    ["javascript:alert(1)", null],
    ["data:text/html,x", null],
    ["http://", null],
    ["", null],
    [undefined, null],
  ])("%j goes outside as %j", (href, out) => expect(externalWebAddress(href, page)).toBe(out));
});

describe("MarkdownView", () => {
  it.each<[string, string, (root: Element) => void]>([
    [
      "raw HTML stays text",
      "a <b>x</b> b",
      (root) => {
        expect(root.querySelector("b")).toBeNull();
        expect(root.textContent).toContain("<b>x</b>");
      },
    ],
    [
      "an HTML block stays text",
      "<img src=x onerror=alert(1)>",
      (root) => {
        expect(root.querySelector("img")).toBeNull();
        expect(root.textContent).toContain("<img src=x onerror=alert(1)>");
      },
    ],
    [
      "a script link has no href",
      "[a](javascript:alert(1))",
      (root) => {
        const a = root.querySelector("a")!;
        expect(a.textContent).toBe("a");
        expect(a.hasAttribute("href")).toBe(false);
      },
    ],
    ["a mailto link is kept", "[m](mailto:a@b.c)", (root) => expect(root.querySelector("a")!.getAttribute("href")).toBe("mailto:a@b.c")],
    [
      "bare URLs become links",
      "see https://example.com now",
      (root) => expect(root.querySelector("a")!.getAttribute("href")).toBe("https://example.com"),
    ],
    [
      "a one-line fence without info is block code",
      "```\nx\n```",
      (root) => expect(root.querySelector("pre.md-pre > code.md-code-block")!.textContent).toBe("x\n"),
    ],
    [
      "a fence keeps its language class, uncoloured",
      "```ts\nconst a = 1;\n```",
      (root) => {
        const code = root.querySelector("pre code")!;
        expect(code.className).toContain("language-ts");
        expect(code.children.length).toBe(0);
      },
    ],
    [
      "backticks in a sentence are inline code",
      "a `x` b",
      (root) => {
        expect(root.querySelector("code.md-code-inline")!.textContent).toBe("x");
        expect(root.querySelector("pre")).toBeNull();
      },
    ],
    [
      "a table has head cells",
      "| a | b |\n|---|:-:|\n| 1 | 2 |",
      (root) => {
        expect(Array.from(root.querySelectorAll("table th")).map((th) => th.textContent)).toEqual(["a", "b"]);
        expect(root.querySelectorAll("table td").length).toBe(2);
      },
    ],
    [
      "a done task item is a ticked, disabled box",
      "- [x] done",
      (root) => {
        const box = root.querySelector<HTMLInputElement>("li input[type=checkbox]")!;
        expect(box.checked).toBe(true);
        expect(box.disabled).toBe(true);
      },
    ],
    [
      "strikethrough and footnotes",
      "~~gone~~ a[^1]\n\n[^1]: note",
      (root) => {
        expect(root.querySelector("del")!.textContent).toBe("gone");
        expect(root.querySelector("section[data-footnotes]")).not.toBeNull();
      },
    ],
    [
      "a non-note image source that is unsafe is emptied",
      "![x](noteimg:12a) ![y](NOTEIMG:12) ![z](noteimg:)",
      (root) => {
        const images = Array.from(root.querySelectorAll("img"));
        expect(images.map((i) => i.getAttribute("alt"))).toEqual(["x", "y", "z"]);
        expect(images.every((i) => !i.hasAttribute("src"))).toBe(true);
      },
    ],
  ])("%s", (_name, text, check) => {
    fakeBridge();
    const root = show(text);
    expect(root.classList.contains("extra")).toBe(true);
    check(root);
  });

  it("shows a stored note image, fetched once for two references", async () => {
    const { calls } = fakeBridge({ get_note_image: () => ({ json: PNG }) });
    const root = show("![one](noteimg:12)\n\n![two](noteimg:12)");
    await waitFor(() => expect(root.querySelectorAll(`img[src="${PNG}"]`).length).toBe(2));
    expect(calls.filter((c) => c.command === "get_note_image").map((c) => c.body)).toEqual([{ id: 12 }]);
  });

  it("shows Image not found for a missing image and renders the rest", async () => {
    fakeBridge({ get_note_image: () => ({ status: 500, json: "Query returned no rows" }) });
    const root = show("before\n\n![](noteimg:99)\n\nafter");
    await screen.findByText("Image not found");
    expect(root.textContent).toContain("before");
    expect(root.textContent).toContain("after");
  });

  it("hands links to other sites to the system browser whatever the scheme's case, and keeps the page", async () => {
    const { calls } = fakeBridge();
    const root = show("[a](//example.com/p) [b](HTTP://example.com/q) [c](Http://example.com/r) [d](docs/x.md)");
    const links = Array.from(root.querySelectorAll("a"));
    for (const link of links.slice(0, 3)) expect(fireEvent.click(link)).toBe(false);
    await waitFor(() => expect(calls.filter((c) => c.command === "open_url").length).toBe(3));
    expect(calls.filter((c) => c.command === "open_url").map((c) => c.body)).toEqual([
      { url: "http://example.com/p" },
      { url: "http://example.com/q" },
      { url: "http://example.com/r" },
    ]);
    // A link into the page's own origin is not the browser's; the native side refuses it.
    links[3].addEventListener("click", (e) => e.preventDefault());
    fireEvent.click(links[3]);
    expect(calls.filter((c) => c.command === "open_url").length).toBe(3);
  });

  it("asks once for a missing image, however often the note is drawn again", async () => {
    const { calls } = fakeBridge({ get_note_image: () => ({ status: 500, json: "Query returned no rows" }) });
    const client = createQueryClient();
    const draw = () =>
      render(
        <I18nextProvider i18n={i18n}>
          <QueryClientProvider client={client}>
            <MarkdownView text="![](noteimg:99)" />
          </QueryClientProvider>
        </I18nextProvider>,
      );
    for (let n = 0; n < 3; n++) {
      const view = draw();
      await screen.findByText("Image not found");
      view.unmount();
    }
    expect(calls.filter((c) => c.command === "get_note_image")).toHaveLength(1);
  });

  it.each([
    ["https://img.shields.io/badge/build-passing-green", "build"],
    ["http://example.com/shot.png", "screenshot"],
    ["//cdn.example.com/logo.svg", ""],
  ])("says that the remote image %s is not loaded, showing its alternative text", (source, alt) => {
    const { calls } = fakeBridge();
    const root = show(`before ![${alt}](${source}) after`);
    expect(root.querySelector("img")).toBeNull();
    const remote = root.querySelector<HTMLElement>(".md-image-remote")!;
    expect(remote.textContent).toBe(`${alt}remote image not loaded`);
    expect(remote.title).toBe(source);
    expect(calls).toEqual([]);
  });

  it("keeps a relative image an image", () => {
    fakeBridge();
    const root = show("![shot](docs/shot.png)");
    expect(root.querySelector("img")!.getAttribute("src")).toBe("docs/shot.png");
  });

  it("hands an http link to the system browser and leaves mailto alone", async () => {
    const { calls } = fakeBridge();
    const root = show("[web](https://example.com) [mail](mailto:a@b.c)");
    const [web, mail] = Array.from(root.querySelectorAll("a"));
    expect(fireEvent.click(web)).toBe(false);
    await waitFor(() => expect(calls.map((c) => c.command)).toContain("open_url"));
    expect(calls.find((c) => c.command === "open_url")!.body).toEqual({ url: "https://example.com" });
    mail.addEventListener("click", (e) => e.preventDefault());
    expect(fireEvent.click(mail)).toBe(false);
    expect(calls.filter((c) => c.command === "open_url").length).toBe(1);
  });
});

describe("a text longer than one pass takes", () => {
  // Padding pushes each case past the one-pass limit and splits it into many pieces.
  const padding = Array.from({ length: 600 }, (_, i) => `Paragraph ${i} with *emphasis* and \`code\`.`).join("\n\n");
  const bigList = Array.from({ length: 1200 }, (_, i) => `- item ${i} with **bold** and a [link](https://example.com/${i})`).join("\n");
  const bigTable = `| a | b |\n| :- | -: |\n${Array.from({ length: 700 }, (_, i) => `| ${i} | <i>${i}</i> and a few words |`).join("\n")}`;
  it.each([
    ["one long list", `# Title\n\n${bigList}\n`],
    ["a long table", `${bigTable}\n\nafter`],
    [
      "references and footnotes across pieces",
      `See [the site][site] and a note[^n].\n\n${padding}\n\n[site]: https://example.com\n[^n]: The note.\n`,
    ],
    [
      "unsafe HTML and links",
      `${padding}\n\n<b>x</b>\n\n[a](javascript:alert(1)) <img src=x onerror=alert(1)>\n\n- [x] done\n- [ ] open\n\n~~gone~~ www.example.com`,
    ],
  ])("draws %s exactly as one pass does", async (_name, text) => {
    expect(text.length).toBeGreaterThan(ONE_PASS_LIMIT);
    fakeBridge();
    const onePass = render(
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={createQueryClient()}>
          <div className="markdown-view">
            <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} urlTransform={urlTransform} components={markdownComponents}>
              {text}
            </ReactMarkdown>
          </div>
        </QueryClientProvider>
      </I18nextProvider>,
    ).container.querySelector(".markdown-view")!;
    const expected = onePass.innerHTML;
    const long = show(text);
    await waitFor(() => expect(long.innerHTML.length).toBe(expected.length));
    expect(long.innerHTML).toBe(expected);
  });
});
