// The fields an action reads, and what stops it. A number field whose text is no number
// tells the form around it; each of the form's actions asks the form before it runs, and is
// refused while any of its fields holds such a text. So a field added to a form is covered
// without a word in the screen. A field outside every form tells no one: what it feeds is
// live (a prediction), and that follows the value in effect.
//
// A refusal names its fields, and each named field tells its own reason just under itself, tied
// to it by `aria-describedby` (NumberField.tsx): the scroll that brings the field into view brings
// its reason too. The focus goes to the first named field, brought into view. Beside the action's
// buttons the refusal sums up the named fields that are still unreadable, each by its label: a
// field mended or emptied leaves it, and its reason goes at once; once none is left, the refusal
// goes.

import { createContext, forwardRef, useContext, useEffect, useState, useSyncExternalStore, type HTMLAttributes } from "react";
import { told, type Told } from "./Announcement";
import { focusInView } from "./focus";

/** A field holding a text that is no number: the name the tuner knows it by, and the text. */
export interface Unreadable {
  readonly label: string;
  readonly text: string;
}

/** What a field holding `text` tells under itself while a refusal names it. */
export function notNumberText(text: string): string {
  return `"${text}" is not a number`;
}

/** What a refused action says beside its buttons: each field by its label, with its text. */
export function notNumbersText(fields: readonly Unreadable[]): string {
  return fields.map((f) => `${f.label}: ${notNumberText(f.text)}`).join("; ");
}

const squeeze = (text: string) => text.replace(/\s+/g, " ").trim();

/** The field's name as the tuner reads it: its own label, else its label elements' text, else its tooltip. */
export function fieldLabel(input: HTMLInputElement): string {
  const own = squeeze(input.getAttribute("aria-label") ?? "");
  if (own) return own;
  const labels = squeeze(Array.from(input.labels ?? [], (l) => l.textContent ?? "").join(" "));
  return labels || squeeze(input.title);
}

/** What names `input` (its labels) and what it tells (the elements of its `aria-describedby`, its reason among them). */
function nameAndReason(input: HTMLInputElement): Element[] {
  const described = (input.getAttribute("aria-describedby") ?? "").split(/\s+/).filter((id) => id !== "");
  return [...(input.labels ?? []), ...described.flatMap((id) => document.getElementById(id) ?? [])];
}

export interface FormFields {
  /**
   * The text of `input` that is no number, or null once it is mended or emptied, or the field is
   * gone; a field that reads again leaves the refusal that named it.
   */
  hold(input: HTMLInputElement, text: string | null): void;
  /** The fields that hold such a text now, in the page's order. */
  unreadable(): Unreadable[];
  /** The inputs of those fields, in the same order. */
  unreadableInputs(): HTMLInputElement[];
  /** A refusal names `inputs` (none: no refusal stands); each of them tells its reason until it reads again. */
  name(inputs: readonly HTMLInputElement[]): void;
  /** The fields the standing refusal names that hold such a text still, in the page's order. */
  named(): Unreadable[];
  /** Their inputs, in the same order. */
  namedInputs(): HTMLInputElement[];
  /** Whether the standing refusal names `input`. */
  isNamed(input: HTMLInputElement | null): boolean;
  subscribe(listener: () => void): () => void;
  /** Changes at every hold and naming. */
  version(): number;
}

export function createFormFields(): FormFields {
  const held = new Map<HTMLInputElement, string>();
  const named = new Set<HTMLInputElement>();
  const listeners = new Set<() => void>();
  let version = 0;
  const changed = () => {
    version += 1;
    for (const l of listeners) l();
  };
  const inPageOrder = (inputs: Iterable<HTMLInputElement>) =>
    [...inputs].sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_PRECEDING ? 1 : -1));
  // Labels are read when asked: a row's fields are renamed when a row above them goes.
  const listed = (inputs: HTMLInputElement[]) => inputs.map((input) => ({ label: fieldLabel(input), text: held.get(input) ?? "" }));
  return {
    hold(input, text) {
      if (text === null) {
        held.delete(input);
        named.delete(input);
      } else held.set(input, text);
      changed();
    },
    unreadable: () => listed(inPageOrder(held.keys())),
    unreadableInputs: () => inPageOrder(held.keys()),
    name(inputs) {
      named.clear();
      for (const input of inputs) if (held.has(input)) named.add(input);
      changed();
    },
    named: () => listed(inPageOrder(named)),
    namedInputs: () => inPageOrder(named),
    isNamed: (input) => input !== null && named.has(input),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    version: () => version,
  };
}

const FormContext = createContext<FormFields | null>(null);

/** The form a field is in, or null outside every form. */
export function useFormFields(): FormFields | null {
  return useContext(FormContext);
}

export interface NumberFormState<At extends string> {
  readonly fields: FormFields;
  /** What a refusal would say now ("" while every field reads): follows every key. */
  readonly blocked: string;
  /**
   * Runs `action` unless a field holds a text that is no number; else tells the refusal at `at`,
   * naming those fields, and takes the focus to the first of them. Answers whether `action` ran.
   */
  attempt(at: At, action: () => void): boolean;
  /**
   * The refusal told at `at`, or null: the fields it named that are still unreadable, with their
   * texts as they are now. It goes once none is left, or at the next attempt.
   */
  refusal(at: At): Told | null;
}

/** A form of number fields, and where its actions' refusals are told (`At`, one place per button row). */
export function useNumberForm<At extends string>(): NumberFormState<At> {
  const [fields] = useState(createFormFields);
  useSyncExternalStore(fields.subscribe, fields.version, fields.version);
  const blocked = notNumbersText(fields.unreadable());
  // The telling (its `seq`) stays while the named fields are mended one by one: the summary's text
  // follows them in place, neither told again nor brought into view again while the tuner types.
  const [refused, setRefused] = useState<{ at: At; told: Told } | null>(null);
  const still = notNumbersText(fields.named());
  if (refused !== null && still === "") setRefused(null);
  // Once the refusal and the fields' reasons are drawn (after the summary brought itself into
  // view), so the first named field, its label and its reason are the last thing brought into view.
  useEffect(() => {
    if (!refused) return;
    const first = fields.namedInputs()[0];
    if (first) focusInView(first, nameAndReason(first));
  }, [fields, refused]);
  return {
    fields,
    blocked,
    attempt(at, action) {
      const now = notNumbersText(fields.unreadable());
      fields.name(now === "" ? [] : fields.unreadableInputs());
      setRefused(now === "" ? null : { at, told: told(now) });
      if (now === "") action();
      return now === "";
    },
    refusal: (at) => (refused?.at === at && still !== "" ? { ...refused.told, text: still } : null),
  };
}

/** The block of a form: the number fields inside it belong to `form`. */
export const NumberForm = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement> & { form: NumberFormState<string> }>(
  function NumberForm({ form, children, ...block }, ref) {
    return (
      <FormContext.Provider value={form.fields}>
        <div ref={ref} {...block}>
          {children}
        </div>
      </FormContext.Provider>
    );
  },
);
