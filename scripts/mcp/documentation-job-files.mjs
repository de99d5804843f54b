// The files of a documentation job: JSON written durably through an exclusive temporary sibling
// (mode 0600) and a rename, and private folders (mode 0700).
import { randomBytes } from "node:crypto";
import { chmod, mkdir, open, rename, rm } from "node:fs/promises";
import { basename, dirname, join } from "node:path";

const errorText = (error) => (error instanceof Error ? error.message : String(error));

// JSON indented by two spaces with a final newline.
export const jsonText = (value) => `${JSON.stringify(value, null, 2)}\n`;

async function syncFolder(folder) {
  const handle = await open(folder, "r");
  try {
    await handle.sync();
  } finally {
    await handle.close();
  }
}

// Writes `value` as JSON to `path`: an exclusively created temporary sibling, fsync of the file, a
// rename, fsync of the folder. A failure removes the temporary file and leaves `path` as it was.
export async function writeJsonFile(path, value) {
  const text = jsonText(value);
  const temporary = join(dirname(path), `.${basename(path)}.${process.pid}-${randomBytes(6).toString("hex")}.tmp`);
  let created = false;
  try {
    const handle = await open(temporary, "wx", 0o600);
    created = true;
    try {
      await handle.chmod(0o600);
      await handle.writeFile(text, "utf8");
      await handle.sync();
    } finally {
      await handle.close();
    }
    await rename(temporary, path);
    created = false;
    await syncFolder(dirname(path));
  } catch (error) {
    if (created) await rm(temporary, { force: true }).catch(() => {});
    throw new Error(`could not write ${path}: ${errorText(error)}`);
  }
  return path;
}

// Creates the new folder `path` with mode 0700; its parents are created when `parents` is true.
// An existing folder is refused.
export async function createPrivateFolder(path, { parents = false } = {}) {
  if (parents) await mkdir(dirname(path), { recursive: true, mode: 0o700 });
  try {
    await mkdir(path, { mode: 0o700 });
  } catch (error) {
    if (error?.code === "EEXIST") throw new Error(`${path} already exists; a job writes only into a new folder`);
    throw new Error(`could not create ${path}: ${errorText(error)}`);
  }
  await chmod(path, 0o700);
  await syncFolder(dirname(path));
  return path;
}
