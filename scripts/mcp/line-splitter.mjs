// Newline-delimited text in chunks, handed on one line at a time.
export function lineSplitter(onLine) {
  let buffer = "";
  return {
    // Hands on every complete line of the text so far; answers the incomplete rest.
    push(chunk) {
      buffer += chunk;
      let at;
      while ((at = buffer.indexOf("\n")) >= 0) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 1);
        onLine(line);
      }
      return buffer;
    },
    flush() {
      const rest = buffer;
      buffer = "";
      if (rest.length > 0) onLine(rest);
    },
    clear() {
      buffer = "";
    },
  };
}
