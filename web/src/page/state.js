// What the page keeps between its steps: the files of the patch tab's pick, where its run stands,
// what its work has come to, and which pick of each tab is the current one. Nothing here touches
// the document.
export const state = {
  // { path, tree, rel, shown, blob }: the path as picked; where it lies in the page's tree;
  // relative to the folder picked (for the zip and the write-back); as the script sees it
  // from its own folder (for the labels)
  files: [],
  scriptPath: null, // the script's place in the page's tree
  cwd: null, // the script's folder in the page's tree: the run's current directory
  pickedFolder: null, // the one folder picked, or null for loose files
  checked: false,
  busy: false, // the patch tab's work runs
  making: false, // the make tab's work runs
  // Where the script turns a file back (a UPS patch given the file it makes): whether the user
  // has chosen that; Patch waits for the choice.
  turnsBack: false,
  turnBackChosen: false,
  patched: [], // the files the last patch run changed: a file of `files` with its `size` (and `data` once made)
  // Each pick of files in the patch tab, and each pair of files in the make tab, begins a
  // generation of its own; what was begun for an older one is never shown.
  pick: 0,
  makePick: 0,
  // On an author's page, the name the patched file is downloaded by.
  outputName: null,
};

export const isCurrent = (pick) => pick === state.pick;
export const isCurrentMake = (pick) => pick === state.makePick;
