// Links as GFM reads them in running text. The serialiser writes a link whose
// text is its address with angle brackets, or as a bracketed link for "www."
// and e-mail addresses; in the author's text they stood bare, and a character
// typed against one joins it (or, before it, unmakes it) when the text is read
// again, as in any text editor. This gives the serialiser's text with those
// links bare, so an edit of the author's text can be checked against what the
// same text reads as.

const BRACKETED_URL = /<((?:https?|ftp):\/\/[^\s<>]+|[^\s<>@:]+@[^\s<>]+)>/gi;
/**
 * A link whose text is an address, a "www." name or an e-mail address (edited
 * text of a bare address keeps the old target in the editor; read again, the
 * target is the text). No title, no escape: the text reads as the same address.
 */
const ADDRESS_LINK = /\[((?:https?:\/\/|ftp:\/\/|www\.)[^\][\s\\<>]+|[^\][\s\\<>@]+@[^\][\s\\<>]+)\]\([^()\s]*\)/gi;

/** `text` with its links of addresses, "www." names and e-mail addresses written bare. */
export function withBareAutolinks(text: string): string {
  return text.replace(BRACKETED_URL, '$1').replace(ADDRESS_LINK, '$1');
}
