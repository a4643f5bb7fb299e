// The fields an action reads, and what stops it. A number field whose text is no number
// tells the form around it; each of the form's actions asks the form before it runs, and is
// refused while any of its fields holds such a text. So a field added to a form is covered
// without a word in the screen. A field outside every form tells no one: what it feeds is
// live (a prediction), and that follows the value in effect.
//
// A refusal takes the tuner to what to mend: the focus goes to the first field it names, brought
// into view, and every field it names points at the refusal's text (`aria-describedby`) until the
// refusal goes, so a screen reader reading a field tells why it holds the action.

import { createContext, forwardRef, useContext, useEffect, useId, useState, useSyncExternalStore, type HTMLAttributes } from "react";
import { told, type Told } from "./Announcement";
import { focusInView } from "./focus";

/** A field holding a text that is no number: the name the tuner knows it by, and the text. */
export interface Unreadable {
  readonly label: string;
  readonly text: string;
}

/** What a refused action says: each field by its label, with its text. */
export function notNumbersText(fields: readonly Unreadable[]): string {
  return fields.map((f) => `${f.label}: "${f.text}" is not a number`).join("; ");
}

const squeeze = (text: string) => text.replace(/\s+/g, " ").trim();

/** The field's name as the tuner reads it: its own label, else its label elements' text, else its tooltip. */
export function fieldLabel(input: HTMLInputElement): string {
  const own = squeeze(input.getAttribute("aria-label") ?? "");
  if (own) return own;
  const labels = squeeze(Array.from(input.labels ?? [], (l) => l.textContent ?? "").join(" "));
  return labels || squeeze(input.title);
}

export interface FormFields {
  /** The text of `input` that is no number, or null once it is mended or emptied, or the field is gone. */
  hold(input: HTMLInputElement, text: string | null): void;
  /** The fields that hold such a text now, in the page's order. */
  unreadable(): Unreadable[];
  /** The inputs of those fields, in the same order. */
  unreadableInputs(): HTMLInputElement[];
  /** The fields `inputs` point at the refusal shown in the element `id`, and no others; none for `id` null. */
  tie(inputs: readonly HTMLInputElement[], id: string | null): void;
  /** The id of the refusal that names `input`, or null. */
  tiedTo(input: HTMLInputElement | null): string | null;
  subscribe(listener: () => void): () => void;
  /** Changes at every hold. */
  version(): number;
}

export function createFormFields(): FormFields {
  const held = new Map<HTMLInputElement, string>();
  const listeners = new Set<() => void>();
  let tied: { inputs: ReadonlySet<HTMLInputElement>; id: string } | null = null;
  let version = 0;
  const tell = () => {
    for (const l of listeners) l();
  };
  const inPageOrder = () =>
    [...held].sort(([a], [b]) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_PRECEDING ? 1 : -1));
  return {
    hold(input, text) {
      if (text === null) held.delete(input);
      else held.set(input, text);
      version += 1;
      tell();
    },
    // Labels are read when asked: a row's fields are renamed when a row above them goes.
    unreadable: () => inPageOrder().map(([input, text]) => ({ label: fieldLabel(input), text })),
    unreadableInputs: () => inPageOrder().map(([input]) => input),
    tie(inputs, id) {
      // The fields alone follow a tie (`tiedTo`): the version, which the form's actions follow, stays.
      tied = id === null ? null : { inputs: new Set(inputs), id };
      tell();
    },
    tiedTo: (input) => (tied && input && tied.inputs.has(input) ? tied.id : null),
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
   * Runs `action` unless a field holds a text that is no number; else tells the refusal at `at` and
   * takes the focus to the first field it names. Answers whether `action` ran.
   */
  attempt(at: At, action: () => void): boolean;
  /** The refusal told at `at`, or null. It goes once no field holds such a text, or at the next attempt. */
  refusal(at: At): Told | null;
}

/** A form of number fields, and where its actions' refusals are told (`At`, one place per button row). */
export function useNumberForm<At extends string>(): NumberFormState<At> {
  const [fields] = useState(createFormFields);
  useSyncExternalStore(fields.subscribe, fields.version, fields.version);
  const blocked = notNumbersText(fields.unreadable());
  // One refusal is shown at a time, so the form's refusals share the one id.
  const refusalId = useId();
  const [refused, setRefused] = useState<{ at: At; told: Told; named: HTMLInputElement[] } | null>(null);
  if (refused !== null && blocked === "") setRefused(null);
  // Once the refusal is drawn (after the alert brought itself into view), so the field is the last thing brought into view.
  useEffect(() => {
    if (!refused) return;
    fields.tie(refused.named, refusalId);
    focusInView(refused.named[0]);
    return () => fields.tie([], null);
  }, [fields, refused, refusalId]);
  return {
    fields,
    blocked,
    attempt(at, action) {
      const now = notNumbersText(fields.unreadable());
      setRefused(now === "" ? null : { at, told: told(now, refusalId), named: fields.unreadableInputs() });
      if (now === "") action();
      return now === "";
    },
    refusal: (at) => (refused?.at === at ? refused.told : null),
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
