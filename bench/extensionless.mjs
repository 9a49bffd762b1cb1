// A Node.js module loader for the CyberChef benchmark: CyberChef's modules import
// some of their neighbours without the ".mjs" or ".js" of their names, which Node's
// own loader refuses; this one tries the names with them too.
export async function resolve(specifier, context, next) {
  try {
    return await next(specifier, context);
  } catch (error) {
    if (error.code !== "ERR_MODULE_NOT_FOUND" || !specifier.startsWith(".")) throw error;
    for (const suffix of [".mjs", ".js", "/index.mjs", "/index.js"]) {
      try {
        return await next(specifier + suffix, context);
      } catch {
        // the next suffix
      }
    }
    throw error;
  }
}
