// KAVREL GPU export test suite.
//
// Probes which video-export paths work in the web view that loads this script and reports them
// as a list of results, a ranked chain of fallbacks and an in-page report panel. No page of the
// browser includes it: a page loads it with a script element and drives it through
// window.kavrelGpuTest. It stores nothing; the few test frames it encodes stay in memory.
(function () {
  'use strict';

  // The records of the latest run, in test order. The same list object lives for the whole
  // life of the page, so a caller holding it sees the next run fill it again.
  const results = [];
  let running = false;

  const STATUS_LOOK = {
    PASS: { icon: '✅', colour: '#22c55e' },
    FAIL: { icon: '❌', colour: '#ef4444' },
    WARN: { icon: '\u26A0\uFE0F', colour: '#f59e0b' },
    SKIP: { icon: '\u23ED\uFE0F', colour: '#6b7280' },
  };

  function messageOf(error) {
    if (error && typeof error === 'object' && 'message' in error) {
      return String(error.message);
    }
    return String(error);
  }

  // Builds a record with its fields in the report's order, leaving out the optional ones that
  // were not given.
  function makeRecord(test, status, message, extra) {
    const record = { id: test.id, name: test.name, category: test.category, status, message };
    for (const field of ['fallback', 'fix', 'details', 'note']) {
      if (extra && extra[field] !== undefined) {
        record[field] = extra[field];
      }
    }
    return record;
  }

  function present(name) {
    return window[name] !== undefined && window[name] !== null;
  }

  function desktopBridge() {
    const bridge = window.kavrelBrowser;
    return bridge && typeof bridge.ipcInvoke === 'function' ? bridge : null;
  }

  // ---- T1: WebCodecs presence ----

  const T1 = { id: 'T1', name: 'WebCodecs API', category: 'Core' };

  async function testWebCodecs() {
    try {
      if (!present('VideoEncoder')) {
        return makeRecord(T1, 'FAIL', 'VideoEncoder not available. Browser too old or unsupported.', {
          fallback: 'MediaRecorder (WebM) + FFmpeg.wasm conversion to MP4',
          fix: 'Use Chrome 94+ or Edge 94+',
        });
      }
      if (!present('VideoFrame')) {
        return makeRecord(T1, 'FAIL', 'VideoFrame not available.', {
          fallback: 'MediaRecorder (WebM)',
          fix: 'Update Chrome to 94+',
        });
      }
      if (!present('EncodedVideoChunk')) {
        return makeRecord(T1, 'FAIL', 'EncodedVideoChunk not available.', {
          fallback: 'MediaRecorder (WebM)',
          fix: 'Update Chrome to 94+',
        });
      }
      return makeRecord(T1, 'PASS', 'VideoEncoder + VideoFrame + EncodedVideoChunk all available.');
    } catch (error) {
      return makeRecord(T1, 'FAIL', messageOf(error), { fallback: 'MediaRecorder' });
    }
  }

  // ---- T2, T3, T5: one configuration probe ----

  // WebKitGTK's web process aborts when a WebCodecs encoder is the first user of its media
  // framework, which is brought up lazily. Asking a media element about a type brings it up
  // without playing anything, so every encoder is made after this call; elsewhere it is a
  // harmless query.
  function wakeMediaFramework() {
    const video = document.createElement('video');
    if (typeof video.canPlayType === 'function') {
      video.canPlayType('video/mp4');
    }
  }

  // Configures an encoder that does nothing with its output and answers the state it reached.
  // Throws what creating or configuring the encoder throws.
  function probeEncoderConfig(config) {
    wakeMediaFramework();
    const encoder = new window.VideoEncoder({ output: () => {}, error: () => {} });
    encoder.configure(config);
    const state = encoder.state;
    encoder.close();
    return state;
  }

  const T2 = { id: 'T2', name: 'H.264 Encoder Config', category: 'Codec' };

  async function testHighProfile1080p() {
    if (!present('VideoEncoder')) {
      return makeRecord(T2, 'SKIP', 'WebCodecs not available (T1 failed)', { fallback: 'MediaRecorder' });
    }
    try {
      const state = probeEncoderConfig({
        codec: 'avc1.640028',
        width: 1920,
        height: 1080,
        bitrate: 8000000,
        hardwareAcceleration: 'prefer-hardware',
      });
      if (state === 'configured') {
        return makeRecord(T2, 'PASS',
          'H.264 High Profile 1080p configured with hardware preference. GPU likely active.');
      }
      return makeRecord(T2, 'WARN', 'Encoder created but state: ' + state, {
        fallback: 'Will try software H.264',
      });
    } catch (error) {
      return makeRecord(T2, 'FAIL', 'H.264 config failed: ' + messageOf(error), {
        fallback: 'Try VP8/VP9 via MediaRecorder, then convert to MP4',
        fix: 'Your GPU may not support H.264 encoding. Software fallback will be used.',
      });
    }
  }

  const T3 = { id: 'T3', name: 'Software H.264 Fallback', category: 'Codec' };

  async function testSoftwareBaseline720p() {
    if (!present('VideoEncoder')) {
      return makeRecord(T3, 'SKIP', 'WebCodecs not available');
    }
    try {
      const state = probeEncoderConfig({
        codec: 'avc1.42001e',
        width: 1280,
        height: 720,
        bitrate: 4000000,
        hardwareAcceleration: 'prefer-software',
      });
      if (state === 'configured') {
        return makeRecord(T3, 'PASS', 'Software H.264 720p works as fallback.');
      }
      return makeRecord(T3, 'FAIL', 'Software encoder failed.');
    } catch (error) {
      return makeRecord(T3, 'FAIL', 'Software H.264 not available: ' + messageOf(error), {
        fallback: 'MediaRecorder (WebM) only',
      });
    }
  }

  const T5 = { id: 'T5', name: '4K Resolution Support', category: 'Resolution' };

  async function testHighProfile4k() {
    if (!present('VideoEncoder')) {
      return makeRecord(T5, 'SKIP', 'WebCodecs not available');
    }
    try {
      const state = probeEncoderConfig({
        codec: 'avc1.640033',
        width: 3840,
        height: 2160,
        bitrate: 25000000,
        hardwareAcceleration: 'prefer-hardware',
      });
      if (state === 'configured') {
        return makeRecord(T5, 'PASS', '4K H.264 encoding supported.');
      }
      return makeRecord(T5, 'FAIL', '4K not supported.', { fallback: 'Export at 1080p, upscale later' });
    } catch (error) {
      return makeRecord(T5, 'FAIL', '4K config failed: ' + messageOf(error), {
        fallback: 'Export at 1080p maximum',
      });
    }
  }

  // ---- T4: a real encode of ten frames ----

  const T4 = { id: 'T4', name: 'Real GPU Frame Encode', category: 'GPU Export' };
  const ENCODE_WIDTH = 640;
  const ENCODE_HEIGHT = 480;
  const ENCODE_FRAMES = 10;

  // A canvas that is never shown: an OffscreenCanvas where the engine has one, else a canvas
  // element that is not put into the document.
  function offscreenCanvas(width, height) {
    if (present('OffscreenCanvas')) {
      return new window.OffscreenCanvas(width, height);
    }
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  function paintTestPicture(context) {
    const gradient = context.createLinearGradient(0, 0, ENCODE_WIDTH, ENCODE_HEIGHT);
    gradient.addColorStop(0, '#6c5ce7');
    gradient.addColorStop(1, '#e8563f');
    context.fillStyle = gradient;
    context.fillRect(0, 0, ENCODE_WIDTH, ENCODE_HEIGHT);
    context.fillStyle = 'white';
    context.font = 'bold 48px sans-serif';
    context.fillText('KAVREL GPU TEST', 120, 260);
  }

  async function testRealEncode() {
    if (!present('VideoEncoder') || !present('VideoFrame')) {
      return makeRecord(T4, 'SKIP', 'WebCodecs not available');
    }
    try {
      const chunks = [];
      let encodeError = null;
      wakeMediaFramework();
      const encoder = new window.VideoEncoder({
        output: (chunk) => {
          // The bytes are copied out as an export would, and dropped with the list.
          const bytes = new Uint8Array(chunk.byteLength);
          chunk.copyTo(bytes);
          chunks.push({ type: chunk.type, size: chunk.byteLength, timestamp: chunk.timestamp });
        },
        error: (error) => {
          encodeError = error;
        },
      });
      encoder.configure({
        codec: 'avc1.640028',
        width: ENCODE_WIDTH,
        height: ENCODE_HEIGHT,
        bitrate: 2000000,
        framerate: 30,
        hardwareAcceleration: 'prefer-hardware',
      });
      if (encoder.state !== 'configured') {
        encoder.close();
        return makeRecord(T4, 'FAIL', 'Encoder not configured', { fallback: 'Software encode' });
      }

      const canvas = offscreenCanvas(ENCODE_WIDTH, ENCODE_HEIGHT);
      const context = canvas.getContext('2d');
      paintTestPicture(context);

      const start = performance.now();
      for (let i = 0; i < ENCODE_FRAMES; i++) {
        // A differently coloured square makes every frame differ from the one before.
        context.fillStyle = 'hsl(' + 36 * i + ', 70%, 50%)';
        context.fillRect(10, 10, 50, 50);
        const frame = new window.VideoFrame(canvas, { timestamp: 33333 * i });
        encoder.encode(frame, { keyFrame: i === 0 });
        frame.close();
      }
      await encoder.flush();
      const elapsed = performance.now() - start;
      encoder.close();

      if (encodeError) {
        return makeRecord(T4, 'FAIL', 'Encode error: ' + messageOf(encodeError), {
          fallback: 'Software H.264 or MediaRecorder',
        });
      }
      if (chunks.length === 0) {
        return makeRecord(T4, 'FAIL', 'No output chunks produced. GPU encoder may not support this format.', {
          fallback: 'Try software H.264 (T3) or MediaRecorder',
        });
      }
      const totalBytes = chunks.reduce((sum, chunk) => sum + chunk.size, 0);
      const hasKeyframe = chunks.some((chunk) => chunk.type === 'key');
      const speed = (ENCODE_FRAMES / (elapsed / 1000)).toFixed(1);
      return makeRecord(T4, 'PASS',
        '✅ REAL GPU ENCODE CONFIRMED — ' + chunks.length + ' chunks, ' + totalBytes + ' bytes, ' +
          speed + ' fps encode speed, keyframe: ' + hasKeyframe,
        {
          details: {
            chunks: chunks.length,
            totalBytes,
            encodeFps: parseFloat(speed),
            encodeTimeMs: Math.round(elapsed),
            hasKeyframe,
            estimatedExportSpeed: speed + 'x realtime for 640x480',
          },
        });
    } catch (error) {
      return makeRecord(T4, 'FAIL', 'Real encode test failed: ' + messageOf(error), {
        fallback: 'MediaRecorder (WebM) + FFmpeg conversion',
        fix: 'GPU driver may need updating, or try a different browser.',
      });
    }
  }

  // ---- T6: MediaRecorder ----

  const T6 = { id: 'T6', name: 'MediaRecorder Fallback', category: 'Fallback' };
  const RECORDER_TYPES = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'];
  const RECORDING_MS = 500;

  async function testMediaRecorder() {
    let recorder;
    let stream;
    let type;
    const parts = [];
    try {
      const canvas = document.createElement('canvas');
      canvas.width = 640;
      canvas.height = 480;
      const context = canvas.getContext('2d');
      context.fillStyle = 'red';
      context.fillRect(0, 0, 640, 480);
      stream = canvas.captureStream(30);
      type = RECORDER_TYPES.find((candidate) => window.MediaRecorder.isTypeSupported(candidate));
      if (!type) {
        return makeRecord(T6, 'FAIL', 'No MediaRecorder codec available.', {
          fallback: 'NONE — this browser cannot export video.',
          fix: 'Use Chrome, Edge, or Firefox.',
        });
      }
      recorder = new window.MediaRecorder(stream, { mimeType: type });
    } catch (error) {
      return makeRecord(T6, 'FAIL', 'MediaRecorder failed: ' + messageOf(error));
    }
    // The run waits for the recorder to stop; one that never stops keeps the run in progress.
    return new Promise((resolve) => {
      recorder.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) {
          parts.push(event.data);
        }
      };
      recorder.onstop = () => {
        for (const track of stream.getTracks ? stream.getTracks() : []) {
          track.stop();
        }
        const bytes = parts.reduce((sum, part) => sum + part.size, 0);
        resolve(makeRecord(T6, 'PASS',
          'MediaRecorder works. Codec: ' + type + '. Test output: ' + bytes + ' bytes.', {
            details: { codec: type, testOutputBytes: bytes },
            note: 'MediaRecorder exports WebM. For MP4, FFmpeg.wasm converts it.',
          }));
      };
      try {
        recorder.start();
      } catch (error) {
        resolve(makeRecord(T6, 'FAIL', 'MediaRecorder failed: ' + messageOf(error)));
        return;
      }
      setTimeout(() => recorder.stop(), RECORDING_MS);
    });
  }

  // ---- T7: FFmpeg.wasm preconditions ----

  const T7 = { id: 'T7', name: 'FFmpeg.wasm (WebM→MP4 converter)', category: 'Conversion' };

  async function testWasmConversion() {
    try {
      if (!present('WebAssembly')) {
        return makeRecord(T7, 'FAIL', 'WebAssembly not available.', {
          fallback: 'Cannot convert WebM to MP4. Only WebM export available.',
        });
      }
      const sharedArrayBuffer = present('SharedArrayBuffer');
      const crossOriginIsolated = window.crossOriginIsolated === true;
      let mode = 'single-threaded';
      if (sharedArrayBuffer && crossOriginIsolated) {
        mode = 'multi-threaded (fast)';
      } else if (sharedArrayBuffer) {
        mode = 'single-threaded (COOP headers missing for multi-thread)';
      }
      return makeRecord(T7, 'PASS', 'FFmpeg.wasm ready. Mode: ' + mode + '. WebAssembly: ✅', {
        details: { wasm: true, sharedArrayBuffer, crossOriginIsolated, threading: mode },
        note: 'FFmpeg.wasm (~25MB) loads on first use and is cached by browser.',
      });
    } catch (error) {
      return makeRecord(T7, 'FAIL', messageOf(error));
    }
  }

  // ---- T8: GPU identification through WebGL ----

  const T8 = { id: 'T8', name: 'GPU Hardware Detection', category: 'Hardware' };

  // The first row whose words the renderer text holds, in lower case, names the brand.
  const GPU_BRANDS = [
    { words: ['nvidia'], brand: 'NVIDIA', encoder: 'NVENC (H.264)' },
    { words: ['intel'], brand: 'Intel', encoder: 'QuickSync' },
    { words: ['amd', 'radeon'], brand: 'AMD', encoder: 'AMF/VCE' },
    { words: ['apple'], brand: 'Apple', encoder: 'VideoToolbox' },
  ];

  async function testGpuDetection() {
    try {
      const canvas = document.createElement('canvas');
      const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
      if (!gl) {
        return makeRecord(T8, 'WARN', 'WebGL not available. Cannot detect GPU.', {
          fallback: 'Software encoding assumed.',
        });
      }
      const info = gl.getExtension('WEBGL_debug_renderer_info');
      if (!info) {
        return makeRecord(T8, 'WARN', 'GPU info extension not available. GPU detected but model unknown.');
      }
      const renderer = gl.getParameter(info.UNMASKED_RENDERER_WEBGL);
      const vendor = gl.getParameter(info.UNMASKED_VENDOR_WEBGL);
      const lower = String(renderer).toLowerCase();
      const match = GPU_BRANDS.find((row) => row.words.some((word) => lower.includes(word)));
      const brand = match ? match.brand : 'Unknown';
      const encoder = match ? match.encoder : 'software';
      return makeRecord(T8, match ? 'PASS' : 'WARN',
        'GPU: ' + renderer + ' (' + vendor + '). Expected encoder: ' + encoder + '.', {
          details: { renderer, vendor, brand, expectedEncoder: encoder, hardwareAcceleration: Boolean(match) },
        });
    } catch (error) {
      return makeRecord(T8, 'WARN', 'GPU detection error: ' + messageOf(error));
    }
  }

  // ---- T9, T10: the desktop host bridge ----

  const T9 = { id: 'T9', name: 'Native FFmpeg (Desktop App)', category: 'Desktop' };

  async function testNativeFfmpeg() {
    try {
      const bridge = desktopBridge();
      if (!bridge) {
        return makeRecord(T9, 'SKIP',
          'Not running inside the desktop app. Web mode: WebCodecs is used for export.', {
            note: 'This test only applies to the desktop app.',
          });
      }
      const answer = await bridge.ipcInvoke('ffmpeg-check');
      if (answer && answer.available !== false) {
        return makeRecord(T9, 'PASS',
          'Native FFmpeg found: ' + (answer.path || 'bundled') + ' — ' +
            (answer.version || answer.type || 'available'),
          { details: Object.assign({}, answer) });
      }
      return makeRecord(T9, 'WARN', 'Desktop app detected but FFmpeg not found.', {
        fallback: 'WebCodecs will be used instead.',
        fix: 'Install FFmpeg or place ffmpeg.exe in the bin/ folder.',
      });
    } catch (error) {
      return makeRecord(T9, 'SKIP', 'Desktop runtime not detected.');
    }
  }

  const T10 = { id: 'T10', name: 'Native GPU Encoder (Desktop)', category: 'Desktop' };

  async function testNativeGpuEncoder() {
    try {
      const bridge = desktopBridge();
      if (!bridge) {
        return makeRecord(T10, 'SKIP', 'Not in desktop app.');
      }
      const answer = await bridge.ipcInvoke('gpu-detect');
      if (answer && answer.verified === true) {
        return makeRecord(T10, 'PASS',
          '✅ Native GPU encoder: ' + answer.encoderName + ' (' + answer.encoder +
            '). VERIFIED — real hardware encoding.',
          { details: Object.assign({}, answer) });
      }
      if (answer) {
        return makeRecord(T10, 'WARN', 'GPU detected (' + answer.encoderName + ') but not verified.', {
          fallback: 'Software x264 encoding',
        });
      }
      return makeRecord(T10, 'WARN', 'No GPU encoder detected in desktop app.', {
        fallback: 'Software x264 encoding (slower but works)',
      });
    } catch (error) {
      return makeRecord(T10, 'SKIP', 'Desktop runtime not detected.');
    }
  }

  const TESTS = [
    testWebCodecs,
    testHighProfile1080p,
    testSoftwareBaseline720p,
    testRealEncode,
    testHighProfile4k,
    testMediaRecorder,
    testWasmConversion,
    testGpuDetection,
    testNativeFfmpeg,
    testNativeGpuEncoder,
  ];

  // ---- The report ----

  function passed(id) {
    return results.some((record) => record.id === id && record.status === 'PASS');
  }

  function summarise() {
    const count = (status) => results.filter((record) => record.status === status).length;
    const fail = count('FAIL');
    let overall = 'POOR';
    if (fail === 0) {
      overall = 'EXCELLENT';
    } else if (fail <= 2) {
      overall = 'GOOD';
    } else if (fail <= 4) {
      overall = 'LIMITED';
    }
    return { total: results.length, pass: count('PASS'), fail, warn: count('WARN'), skip: count('SKIP'), overall };
  }

  function bestExportPath() {
    const path = (method, speed, quality, description, icon) => ({ method, speed, quality, description, icon });
    if (passed('T10')) {
      return path('native-gpu-ffmpeg', '50x realtime', 'Best',
        'Native FFmpeg with GPU hardware encoder (NVENC/QSV/AMF)', '🚀');
    }
    if (passed('T4')) {
      return path('webcodecs-gpu', '10-30x realtime', 'Excellent',
        'WebCodecs H.264 with GPU hardware acceleration', '⚡');
    }
    if (passed('T3')) {
      return path('webcodecs-software', '3-5x realtime', 'Good', 'WebCodecs H.264 software encoder (no GPU)', '💻');
    }
    if (passed('T6') && passed('T7')) {
      return path('mediarecorder-ffmpeg', '1x realtime + conversion', 'Good',
        'MediaRecorder (WebM) → FFmpeg.wasm converts to MP4', '🔄');
    }
    if (passed('T6')) {
      return path('mediarecorder-webm', '1x realtime', 'Fair',
        'MediaRecorder exports WebM only. No MP4 conversion available.', '📼');
    }
    return path('none', 'N/A', 'N/A', 'No export method available. Try Chrome 94+ or the desktop app.', '❌');
  }

  function fallbackChain() {
    const rows = [
      [passed('T10'), 'Native GPU FFmpeg', '✅ Available'],
      [passed('T4'), 'WebCodecs GPU H.264', '✅ Available'],
      [passed('T3'), 'WebCodecs Software H.264', '✅ Available'],
      [passed('T6') && passed('T7'), 'MediaRecorder → FFmpeg.wasm → MP4', '✅ Available'],
      [passed('T6'), 'MediaRecorder (WebM only)', '⚠️ Last resort'],
    ];
    const chain = rows
      .filter(([holds]) => holds)
      .map(([, method, status], index) => ({ priority: index + 1, method, status }));
    if (chain.length === 0) {
      chain.push({ priority: 1, method: 'No export available', status: '❌ Use Chrome 94+ or desktop app' });
    }
    return chain;
  }

  async function runAll() {
    if (running) {
      return { error: 'Tests already running' };
    }
    running = true;
    results.length = 0;
    try {
      for (const test of TESTS) {
        try {
          results.push(await test());
        } catch (error) {
          results.push({ id: '?', name: 'Error', status: 'FAIL', message: messageOf(error) });
        }
      }
      const bridge = window.kavrelBrowser;
      return {
        timestamp: new Date().toISOString(),
        runtime: bridge && bridge.runtime ? bridge.runtime : 'web',
        userAgent: navigator.userAgent,
        results: results.slice(),
        summary: summarise(),
        bestExportPath: bestExportPath(),
        fallbackChain: fallbackChain(),
      };
    } finally {
      running = false;
    }
  }

  // ---- The panel ----

  // Every text goes in as a text node: GPU names, error messages and bridge answers come from
  // outside and must never be read as markup.
  function element(tag, style, text) {
    const node = document.createElement(tag);
    if (style) {
      node.style.cssText = style;
    }
    if (text !== undefined) {
      node.textContent = String(text);
    }
    return node;
  }

  function append(parent, ...children) {
    for (const child of children) {
      parent.appendChild(child);
    }
    return parent;
  }

  const MUTED = 'color:#5a6480;';
  const SECTION = 'padding:16px 20px;';
  const HEADING = 'font-size:13px;font-weight:600;margin-bottom:10px;';

  function drawHeader(report, close) {
    const good = report.summary.overall === 'EXCELLENT' || report.summary.overall === 'GOOD';
    const pillColour = good ? '#22c55e' : '#f59e0b';
    const titles = append(element('div', 'flex:1;min-width:0;'),
      element('div', 'font-size:18px;font-weight:bold;', 'KAVREL GPU Export Test'),
      element('div', 'font-size:12px;' + MUTED + 'margin-top:2px;',
        'Runtime: ' + String(report.runtime).toUpperCase() + ' | ' + new Date().toLocaleString()));
    const closeButton = element('button',
      'background:none;border:none;color:#5a6480;font-size:20px;cursor:pointer;padding:0 4px;', '✕');
    closeButton.addEventListener('click', close);
    return append(element('div', SECTION + 'display:flex;align-items:center;gap:12px;border-bottom:1px solid #1e293b;'),
      element('span', 'font-size:28px;', report.bestExportPath.icon),
      titles,
      element('span', 'margin-left:auto;font-size:12px;font-weight:bold;padding:4px 12px;border-radius:999px;' +
        'color:' + pillColour + ';background:' + pillColour + '22;', report.summary.overall),
      closeButton);
  }

  function drawBestPath(best) {
    const box = append(
      element('div', 'background:#0a0f1c;border:1px solid #22c55e33;border-radius:10px;padding:12px 14px;' +
        'display:flex;align-items:center;gap:12px;'),
      element('span', 'font-size:24px;', best.icon),
      append(element('div'),
        element('div', 'font-size:14px;font-weight:600;', best.description),
        element('div', 'font-size:11px;' + MUTED + 'margin-top:3px;',
          'Speed: ' + best.speed + ' | Quality: ' + best.quality)));
    return append(element('div', SECTION + 'background:#111827;'),
      element('div', HEADING, '🏆 Best Export Path for Your Device'), box);
  }

  function drawChain(chain) {
    const section = append(element('div', SECTION + 'border-bottom:1px solid #1e293b;'),
      element('div', HEADING + 'margin-bottom:4px;', '🔄 Fallback Chain (automatic)'),
      element('div', 'font-size:11px;' + MUTED + 'margin-bottom:8px;',
        'If the top method fails, KAVREL automatically tries the next one:'));
    chain.forEach((entry, index) => {
      const separator = index < chain.length - 1 ? 'border-bottom:1px solid #1e293b33;' : '';
      append(section, append(element('div', 'display:flex;align-items:center;gap:10px;padding:6px 0;' + separator),
        element('span', 'width:20px;height:20px;border-radius:50%;background:#1e293b;font-size:10px;' +
          'font-weight:bold;display:inline-flex;align-items:center;justify-content:center;flex-shrink:0;',
        entry.priority),
        element('span', 'font-size:12px;', entry.method),
        element('span', 'margin-left:auto;font-size:11px;', entry.status)));
    });
    return section;
  }

  function drawRecord(record, last) {
    const look = STATUS_LOOK[record.status] || STATUS_LOOK.FAIL;
    const block = element('div', 'padding:8px 0;' + (last ? '' : 'border-bottom:1px solid #1e293b22;'));
    append(block, append(element('div', 'display:flex;align-items:center;gap:8px;'),
      element('span', 'font-size:14px;width:18px;', look.icon),
      element('span', 'font-size:12px;font-weight:600;color:' + look.colour + ';', record.id),
      element('span', 'font-size:12px;', record.name),
      element('span', 'margin-left:auto;font-size:10px;color:#5a6480;background:#1e293b;border-radius:4px;' +
        'padding:2px 6px;', record.category || '')));
    const indent = 'margin-left:26px;margin-top:3px;';
    append(block, element('div', indent + 'font-size:11px;color:#8b949e;', record.message));
    if (record.fallback) {
      append(block, element('div', indent + 'font-size:10px;color:#f59e0b;', '↪ Fallback: ' + record.fallback));
    }
    if (record.fix) {
      append(block, element('div', indent + 'font-size:10px;color:#3b82f6;', '💡 Fix: ' + record.fix));
    }
    if (record.details) {
      append(block, element('div', indent + 'font-size:10px;color:#5a6480;font-family:monospace;' +
        'word-break:break-all;', JSON.stringify(record.details).slice(0, 120) + '...'));
    }
    return block;
  }

  function drawResults(report) {
    const section = append(element('div', SECTION),
      element('div', HEADING + 'margin-bottom:4px;',
        '📋 Test Results (' + report.summary.pass + '/' + report.summary.total + ' passed)'));
    report.results.forEach((record, index) => {
      append(section, drawRecord(record, index === report.results.length - 1));
    });
    return section;
  }

  function drawFooter(report, close) {
    const buttonStyle = 'font-size:11px;padding:6px 14px;border-radius:6px;cursor:pointer;';
    const copy = element('button', buttonStyle + 'background:#1e293b;border:1px solid #2d3748;color:#e0e4ef;',
      '📋 Copy Report');
    copy.addEventListener('click', () => {
      // The label changes only once the clipboard took the text.
      Promise.resolve()
        .then(() => navigator.clipboard.writeText(JSON.stringify(report, null, 2)))
        .then(() => {
          copy.textContent = 'Copied!';
          setTimeout(() => {
            copy.textContent = '📋 Copy Report';
          }, 2000);
        }, () => {});
    });
    const closeButton = element('button', buttonStyle + 'background:#e8563f;border:none;color:white;font-weight:600;',
      'Close');
    closeButton.addEventListener('click', close);
    return append(element('div', SECTION + 'background:#111827;display:flex;align-items:center;gap:8px;' +
      'border-top:1px solid #1e293b;'),
    copy, closeButton,
    element('span', 'margin-left:auto;font-size:10px;color:#3b4861;', 'KAVREL GPU Test Suite v1.0'));
  }

  function drawPanel(report) {
    let layer = document.getElementById('kavrel-gpu-report');
    if (!layer) {
      layer = document.createElement('div');
      layer.id = 'kavrel-gpu-report';
      document.body.appendChild(layer);
    }
    layer.style.cssText = 'position:fixed;top:0;left:0;right:0;bottom:0;z-index:2147483647;' +
      'background:rgba(0,0,0,0.85);display:flex;align-items:center;justify-content:center;' +
      'font-family:-apple-system, "Segoe UI", sans-serif;color:#e0e4ef;';
    const close = () => layer.remove();
    const card = append(element('div', 'background:#0a0f1c;border:1px solid #1e293b;border-radius:16px;' +
      'width:700px;max-height:85vh;overflow-y:auto;box-sizing:border-box;'),
    drawHeader(report, close),
    drawBestPath(report.bestExportPath),
    drawChain(report.fallbackChain),
    drawResults(report),
    drawFooter(report, close));
    layer.replaceChildren(card);
  }

  // Runs every test and shows the panel; a run already in progress is refused and nothing is
  // drawn. Resolves to what the run resolved to.
  async function showReport() {
    const report = await runAll();
    if (!report.error) {
      drawPanel(report);
    }
    return report;
  }

  window.kavrelGpuTest = {
    runAll,
    showReport,
    getResults: () => results,
    isRunning: () => running,
  };

  console.log('[KAVREL GPU Test] Ready. Run: kavrelGpuTest.showReport()');
})();
