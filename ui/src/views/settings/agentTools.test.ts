import { describe, expect, it } from "vitest";
import { agentToolsText, backupFileName, selectedAgentTools, ToolChoiceList } from "./agentTools";
import { categoriesToSave } from "./NoteCategoriesEditor";

describe("monitored agent tools", () => {
  it.each([
    [undefined, [...ToolChoiceList]],
    ["", [...ToolChoiceList]],
    ["not json", [...ToolChoiceList]],
    ['{"Claude":true}', [...ToolChoiceList]],
    ["[]", []],
    ['["Roo","Notepad"]', ["Roo"]],
    ['["MCP","Claude"]', ["Claude", "MCP"]],
  ])("%j reads as %j", (text, tools) => expect(selectedAgentTools(text)).toEqual(tools));

  it("writes the chosen tools in the fixed order, whatever the order of choosing", () => {
    expect(agentToolsText(new Set(["General", "Cursor", "Claude"]))).toBe('["Claude","Cursor","General"]');
  });
});

it("offers the backup under the UTC date", () => {
  expect(backupFileName(new Date("2025-03-09T23:30:00-05:00"))).toBe("dovrin-backup-2025-03-10.json");
  expect(backupFileName(new Date("2025-03-09T12:00:00Z"))).toBe("dovrin-backup-2025-03-09.json");
});

it("saves categories with trimmed labels and without empty ones", () => {
  expect(
    categoriesToSave([
      { key: "a", label: " A " },
      { key: "b", label: "  " },
    ]),
  ).toEqual([{ key: "a", label: "A" }]);
  expect(JSON.stringify(categoriesToSave([{ key: "a", label: "" }]))).toBe("[]");
});
