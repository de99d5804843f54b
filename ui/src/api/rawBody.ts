// Raw command bodies: an 8-byte big-endian signed timestamp in milliseconds, then the payload.
// Streams keep one buffer and rewrite its header for every call.

export const RAW_HEADER_BYTES = 8;

/** A body with room for payloadBytes after the header; the header is left zero. */
export function allocateRawBody(payloadBytes: number): Uint8Array {
  return new Uint8Array(RAW_HEADER_BYTES + payloadBytes);
}

/** Rewrites the header of a raw body with timestampMs (an integer number of milliseconds). */
export function writeRawTimestamp(body: Uint8Array, timestampMs: number): void {
  const view = new DataView(body.buffer, body.byteOffset, RAW_HEADER_BYTES);
  view.setBigInt64(0, BigInt(Math.trunc(timestampMs)), false);
}

/** The payload part of a raw body, sharing its memory. */
export function rawPayload(body: Uint8Array): Uint8Array {
  return body.subarray(RAW_HEADER_BYTES);
}

/** A new raw body: header for timestampMs, then a copy of payload. */
export function makeRawBody(timestampMs: number, payload: Uint8Array): Uint8Array {
  const body = allocateRawBody(payload.byteLength);
  writeRawTimestamp(body, timestampMs);
  body.set(payload, RAW_HEADER_BYTES);
  return body;
}
