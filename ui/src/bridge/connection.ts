// Whether this page still talks to the dovrin that served it. The session is
// refused when the page has no token or the bridge no longer knows it (dovrin
// restarted: new port, new token); the event stream is lost when its socket
// closes after it was open.
import { create } from "zustand";

export interface ConnectionState {
  sessionRefused: boolean;
  eventsLost: boolean;
}

export const useConnection = create<ConnectionState>(() => ({ sessionRefused: false, eventsLost: false }));

/** The bridge's answer to a request whose token it does not know. */
export const UNKNOWN_TOKEN_TEXT = "forbidden";

export function markSessionRefused() {
  if (!useConnection.getState().sessionRefused) useConnection.setState({ sessionRefused: true });
}

export function markEvents(lost: boolean) {
  if (useConnection.getState().eventsLost !== lost) useConnection.setState({ eventsLost: lost });
}
