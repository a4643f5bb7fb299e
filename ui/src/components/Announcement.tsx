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
}

let tellings = 0;

/** A new telling of `text`. */
export function told(text: string): Told {
  tellings += 1;
  return { text, seq: tellings };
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
  // Brought into view once per telling: a telling whose text follows what the tuner mends stays where it is.
  const seq = message?.seq;
  useEffect(() => {
    if (seq !== undefined && urgency === "alert") shown.current?.scrollIntoView({ block: "nearest" });
  }, [seq, urgency]);
  return (
    <div role={urgency === "alert" ? "alert" : "status"}>
      {message && message.text !== "" ? (
        <div key={message.seq} ref={shown} className={className}>
          {message.text}
        </div>
      ) : null}
    </div>
  );
}
