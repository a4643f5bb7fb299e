// The page's one way to tell a message that assistive technology reads out. Screen readers
// read only changes to a live region already on the page, so the region is always there,
// empty until a message comes; each telling is a new node in it, so the same text told again
// is read again. An alert is the failure of something the user just did: it interrupts, and
// it is brought into view. A polite message tells a state that may change with every key
// typed: it waits for a pause and leaves the view where it is.

import { useEffect, useRef } from "react";

export interface Told {
  readonly text: string;
  /** Which telling this is: the same text told again has another. */
  readonly seq: number;
  /** The id of the element that shows it, for the fields it is about to point at (`aria-describedby`). */
  readonly id?: string;
}

let tellings = 0;

/** A new telling of `text`, shown in an element with the id `id` if given. */
export function told(text: string, id?: string): Told {
  tellings += 1;
  return id === undefined ? { text, seq: tellings } : { text, seq: tellings, id };
}

export interface AnnouncementProps {
  /** What is told now, or null for nothing. */
  message: Told | null;
  urgency?: "alert" | "polite";
  /** The class of the shown message (the region itself has no box of its own). */
  className: string;
}

export function Announcement({ message, urgency = "alert", className }: AnnouncementProps) {
  const shown = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (message && urgency === "alert") shown.current?.scrollIntoView({ block: "nearest" });
  }, [message, urgency]);
  return (
    <div role={urgency === "alert" ? "alert" : "status"}>
      {message && message.text !== "" ? (
        <div key={message.seq} ref={shown} id={message.id} className={className}>
          {message.text}
        </div>
      ) : null}
    </div>
  );
}
