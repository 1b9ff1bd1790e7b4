// Downloads: a file the page made or changed handed to the browser to save, and whether the
// browser would save it under another name.
export function download(name, data) {
  const url = URL.createObjectURL(new Blob([data], { type: "application/octet-stream" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Whether a browser would change this name when it saves a download.
export function renamedByBrowser(name) {
  // eslint-disable-next-line no-control-regex -- control characters are what it looks for
  return /^ | $|\.$|[\x00-\x1f\x7f]/.test(name);
}
