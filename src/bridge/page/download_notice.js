(function() {
    document.addEventListener('click', function(e) {
        const link = e.target.closest('a[href*="/download"], a[href*=".pdf"], a[href*=".xlsx"], a[href*=".xml"], button[onclick*="download"]');
        if (link) {
            const notification = document.createElement('div');
            notification.innerHTML = '📥 Download started - check your Downloads folder';
            notification.style.cssText = 'position:fixed;bottom:20px;right:20px;background:#1a237e;color:white;padding:16px 24px;border-radius:8px;z-index:99999;font-family:sans-serif;box-shadow:0 4px 12px rgba(0,0,0,0.3);animation:slideIn 0.3s ease';
            document.body.appendChild(notification);
            setTimeout(() => notification.remove(), 4000);
        }
    }, true);

    const style = document.createElement('style');
    style.textContent = '@keyframes slideIn{from{transform:translateX(100%);opacity:0}to{transform:translateX(0);opacity:1}}';
    document.head.appendChild(style);
})();
