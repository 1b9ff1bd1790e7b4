// Work that waits for the browser to draw: a long piece of the page's work is cut into tasks
// that let a frame through between them.

// Goes on once the browser has drawn its next frame (a task after it), or after 100 ms where it
// draws none (a page in the background).
export function afterNextFrame() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      yieldToBrowser().then(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}

// Lets the browser draw a frame that is due, then goes on in a task of its own (a message, which
// a browser does not hold back as it may a timeout).
export function yieldToBrowser() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}
