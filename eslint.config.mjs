// The house check of the JavaScript (scripts/lint.sh): eslint's recommended
// rules over the page (a browser script) and over its tests and benchmark
// (Node.js programs, which also hand functions to the page to run there).
import js from '@eslint/js';
import globals from 'globals';

export default [
    {ignores: ['**/node_modules/', 'build*/']},
    js.configs.recommended,
    {
        files: ['web/**/*.js'],
        // The page's modules (web/page/main.js and what it imports).
        languageOptions: {sourceType: 'module', globals: globals.browser},
    },
    {
        files: ['web/page/sound-worklet.js'],
        languageOptions: {globals: {registerProcessor: 'readonly', AudioWorkletProcessor: 'readonly'}},
    },
    {
        files: ['tests/web/**/*.js', 'bench/web/**/*.js'],
        // pc: the page's window.pc, read by the functions the tests run in the page.
        languageOptions: {sourceType: 'commonjs', globals: {...globals.node, ...globals.browser, pc: 'readonly'}},
    },
];
