/*
 * Quillmoor service worker for a sealed mirror (se-aes-worker.js): a placeholder until the worker is written.
 */
